// The host's commands as typed functions: one argument type and one answer
// type per command, so no screen spells a command name or builds an
// argument object by hand. A failed command rejects with an Error whose
// message is the host's text, unchanged (show it as it is). An answer of
// another shape than its command's rejects with the one "Unexpected answer
// from the host to {command}" error.
//
//   import { commands } from '../services';
//   const folders = await commands.loginImap(connection);

import { ANSWERS, checked, type Shape } from './answers';
import type {
  ConnectionRecord,
  EmailDetails,
  EmailPreview,
  FilterSettings,
  ImapFolder,
  ProgressState,
  ScheduledJob,
} from './records';

/** The connection fields of the account commands (extra keys such as `refreshToken` are ignored). */
export type AccountArgs = ConnectionRecord;

export interface FetchEmailsArgs extends AccountArgs {
  /** A folder `id` from `login_imap`. */
  folder: string;
  /** How many of the newest messages to skip. */
  offset: number;
  /** The most rows to answer. */
  limit: number;
}

export interface FetchEmailDetailsArgs extends AccountArgs {
  folder: string;
  /** The row's `id`. */
  uid: string;
}

export interface AttachmentArgs extends FetchEmailDetailsArgs {
  filename: string;
}

export interface ExchangeOauthTokenArgs {
  /** "office365", "zoho:{region}", "yahoo", or "gmail" (any other value means Google). */
  provider: string;
  code: string;
  clientId: string;
  clientSecret?: string | null;
  redirectUri: string;
  tenantId?: string | null;
  /** PKCE verifier, sent on as `code_verifier`. */
  codeVerifier?: string | null;
}

/** The provider's token answer exactly as it came, an error body included. */
export type OauthTokenAnswer = Record<string, unknown>;

/**
 * The nine connection keys of a job's source account, prefixed. The four
 * optional ones are left out when the connection record lacks them.
 */
export interface SourceFields {
  sourceServer: string;
  sourcePort: number;
  sourceUser: string;
  sourcePass: string;
  sourceSsl: boolean;
  sourceTenantId?: string | null;
  sourceClientId?: string | null;
  sourceClientSecret?: string | null;
  sourceRefreshToken?: string | null;
}

/** The nine connection keys of a migration's target account, prefixed (optional ones as above). */
export interface TargetFields {
  targetServer: string;
  targetPort: number;
  targetUser: string;
  targetPass: string;
  targetSsl: boolean;
  targetTenantId?: string | null;
  targetClientId?: string | null;
  targetClientSecret?: string | null;
  targetRefreshToken?: string | null;
}

export interface RunExportArgs extends SourceFields {
  /** Folder names; empty means every mailbox of the account. */
  folders: string[];
  /** An export format id, or "thunderbird". */
  format: string;
  outputPath: string;
  filters: FilterSettings;
}

export interface RunMigrationArgs extends SourceFields, TargetFields {
  folders: string[];
  targetLabel: string;
  filters: FilterSettings;
}

type NoArgs = Record<string, never>;

/** Every command the page calls: its arguments and its answer. */
export interface HostCommands {
  login_imap: { args: AccountArgs; answer: ImapFolder[] };
  exchange_oauth_token: { args: ExchangeOauthTokenArgs; answer: OauthTokenAnswer };
  fetch_emails: { args: FetchEmailsArgs; answer: EmailPreview[] };
  fetch_email_details: { args: FetchEmailDetailsArgs; answer: EmailDetails };
  /** The attachment's bytes as standard base64 text. */
  get_attachment_preview: { args: AttachmentArgs; answer: string };
  /** The path of the file written to Downloads (the next free name when the attachment's was taken). */
  download_attachment: { args: AttachmentArgs; answer: string };
  /** The default profile's "Mail/Local Folders" path. */
  detect_thunderbird_path: { args: NoArgs; answer: string };
  run_export: { args: RunExportArgs; answer: null };
  run_migration: { args: RunMigrationArgs; answer: null };
  pause_migration: { args: NoArgs; answer: null };
  resume_migration: { args: NoArgs; answer: null };
  stop_migration: { args: NoArgs; answer: null };
  get_current_progress: { args: NoArgs; answer: ProgressState };
  add_scheduled_job: { args: { job: ScheduledJob }; answer: null };
  get_scheduled_jobs: { args: NoArgs; answer: ScheduledJob[] };
  remove_scheduled_job: { args: { id: string }; answer: null };
  open_log_folder: { args: NoArgs; answer: null };
  minimize_to_tray: { args: NoArgs; answer: null };
  /** Whether the desktop shows the app's tray icon now. */
  has_tray: { args: NoArgs; answer: boolean };
  exit_app: { args: NoArgs; answer: null };
}

export type CommandName = keyof HostCommands;
export type ArgsOf<C extends CommandName> = HostCommands[C]['args'];
export type AnswerOf<C extends CommandName> = HostCommands[C]['answer'];

/** What the command client needs of the page services. */
export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

// Connection record key -> the job argument's name after the prefix, in the host's order.
const JOB_ACCOUNT_KEYS = [
  ['server', 'Server'],
  ['port', 'Port'],
  ['user', 'User'],
  ['pass', 'Pass'],
  ['useSsl', 'Ssl'],
  ['tenantId', 'TenantId'],
  ['clientId', 'ClientId'],
  ['clientSecret', 'ClientSecret'],
  ['refreshToken', 'RefreshToken'],
] as const;

// Key by key in the host's order, each under the name `name` gives it; a
// value the record lacks (absent or undefined) is left out, a null stays.
function connectionFields(account: ConnectionRecord, name: (key: string, suffix: string) => string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, suffix] of JOB_ACCOUNT_KEYS) {
    if (account[key] !== undefined) {
      out[name(key, suffix)] = account[key];
    }
  }
  return out;
}

function prefixed(prefix: string, account: ConnectionRecord): Record<string, unknown> {
  return connectionFields(account, (_key, suffix) => prefix + suffix);
}

/** The record's connection keys in the host's order, as a stored job keeps them. */
export function storedConnection(record: ConnectionRecord): ConnectionRecord {
  return connectionFields(record, (key) => key) as unknown as ConnectionRecord;
}

/** The prefixed source keys of `run_export` / `run_migration` from a connection record. */
export function sourceFields(account: ConnectionRecord): SourceFields {
  return prefixed('source', account) as unknown as SourceFields;
}

/** The prefixed target keys of `run_migration` from a connection record. */
export function targetFields(account: ConnectionRecord): TargetFields {
  return prefixed('target', account) as unknown as TargetFields;
}

// The connection fields the account commands read, in the host's order.
function accountFields(account: AccountArgs) {
  return {
    server: account.server,
    port: account.port,
    user: account.user,
    pass: account.pass,
    useSsl: account.useSsl,
    tenantId: account.tenantId,
    clientId: account.clientId,
    clientSecret: account.clientSecret,
  };
}

// The compiler holds every command to a check of its own answer type.
const answerShapes: { [C in CommandName]: Shape<AnswerOf<C>> } = ANSWERS;

export function createCommands(invoke: Invoke) {
  const call = <C extends CommandName>(command: C, args: ArgsOf<C>): Promise<AnswerOf<C>> =>
    invoke(command, args as Record<string, unknown>).then((answer) =>
      checked(command, answerShapes[command] as Shape<AnswerOf<C>>, answer),
    );
  const none = {} as NoArgs;

  return {
    /** Signs in and answers the folder list. */
    loginImap: (account: AccountArgs) => call('login_imap', accountFields(account)),
    exchangeOauthToken: (args: ExchangeOauthTokenArgs) => call('exchange_oauth_token', args),
    /** One page of message rows, newest first. */
    fetchEmails: (account: AccountArgs, folder: string, offset: number, limit: number) =>
      call('fetch_emails', { ...accountFields(account), folder, offset, limit }),
    fetchEmailDetails: (account: AccountArgs, folder: string, uid: string) =>
      call('fetch_email_details', { ...accountFields(account), folder, uid }),
    getAttachmentPreview: (account: AccountArgs, folder: string, uid: string, filename: string) =>
      call('get_attachment_preview', { ...accountFields(account), folder, uid, filename }),
    downloadAttachment: (account: AccountArgs, folder: string, uid: string, filename: string) =>
      call('download_attachment', { ...accountFields(account), folder, uid, filename }),
    detectThunderbirdPath: () => call('detect_thunderbird_path', none),
    /** Answers once the export has ended (also when stopped). */
    runExport: (args: RunExportArgs) => call('run_export', args),
    /** Answers once the migration has ended (also when stopped). */
    runMigration: (args: RunMigrationArgs) => call('run_migration', args),
    pauseMigration: () => call('pause_migration', none),
    resumeMigration: () => call('resume_migration', none),
    stopMigration: () => call('stop_migration', none),
    getCurrentProgress: () => call('get_current_progress', none),
    addScheduledJob: (job: ScheduledJob) => call('add_scheduled_job', { job }),
    getScheduledJobs: () => call('get_scheduled_jobs', none),
    removeScheduledJob: (id: string) => call('remove_scheduled_job', { id }),
    openLogFolder: () => call('open_log_folder', none),
    /** Hides this window; the app goes on in the tray (without a tray the host minimizes it). */
    minimizeToTray: () => call('minimize_to_tray', none),
    hasTray: () => call('has_tray', none),
    /** Opens the product page and ends the app. */
    exitApp: () => call('exit_app', none),
  };
}

export type HostCommandClient = ReturnType<typeof createCommands>;
