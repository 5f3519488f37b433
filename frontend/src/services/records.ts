// The records that cross the bridge, with the host's own key names. The page
// reads or writes only the fields listed here.

/** One folder of a signed-in account, as `login_imap` lists it. */
export interface ImapFolder {
  /** Identity handed back as `folder` (full mailbox name, Graph id or a "virtual_" id). */
  id: string;
  /** Shown to the user. */
  name: string;
  /** Messages in the folder; 0 when unknown and for virtual folders. */
  count: number;
  /** Hierarchy delimiter; null for virtual folders. */
  delimiter: string | null;
}

/** One row of a folder page; every field is display text. */
export interface EmailPreview {
  id: string;
  from: string;
  subject: string;
  date: string;
  size: string;
}

export interface AttachmentMetadata {
  filename: string;
  mime_type: string;
  /** Bytes of the decoded content. */
  size: number;
}

export interface EmailDetails {
  body_html: string | null;
  body_text: string | null;
  attachments: AttachmentMetadata[];
}

/** The options of an export, a migration or a stored job (camel-case keys). */
export interface FilterSettings {
  removeDuplicates: boolean;
  excludeAttachments: boolean;
  excludeEmptyFolders: boolean;
  namingConvention: string;
  isDateFilterEnabled: boolean;
  /** "YYYY-MM-DD" */
  dateFrom?: string | null;
  /** "YYYY-MM-DD"; that day itself is excluded. */
  dateTo?: string | null;
  searchFrom: string;
  searchTo: string;
  searchSubject: string;
  combineIntoSingleFile: boolean;
  splitPstMbox: boolean;
  /** A whole number of bytes. */
  splitSizeBytes: number;
  maintainFolderTree: boolean;
  deltaMigration: boolean;
  sourceUser?: string | null;
  targetUser?: string | null;
  targetPath?: string | null;
}

/** The host's one progress record. */
export interface ProgressState {
  current: number;
  total: number;
  folder: string;
  is_running: boolean;
}

/**
 * An account as the page signs in with it. `pass` is the password or the
 * OAuth access token; null stands for an absent optional text.
 * `refreshToken` is set after a browser sign-in only.
 */
export interface ConnectionRecord {
  server: string;
  port: number;
  user: string;
  pass: string;
  useSsl: boolean;
  tenantId: string | null;
  clientId: string | null;
  clientSecret: string | null;
  refreshToken?: string | null;
}

/** A stored recurring job; the host always answers all thirteen keys. */
export interface ScheduledJob {
  id: string;
  /** Six fields, seconds first; day of week 0 = Sunday. */
  cron_expression: string;
  /** Display label only ("Daily", "Weekly", "Monthly", "Custom"). */
  frequency: string;
  source_config: ConnectionRecord;
  /** Read for a migration job only. */
  target_config?: ConnectionRecord | null;
  folders: string[];
  filters: FilterSettings;
  /** Export format id, or "thunderbird". */
  format: string;
  output_path: string;
  target_label: string;
  is_export: boolean;
  /** "%Y-%m-%d %H:%M:%S" local time; null until the job has run. */
  last_run?: string | null;
  /** "Success" or "Failed"; null until the job has run. */
  last_status?: string | null;
}
