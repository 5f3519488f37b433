// The wizard's data: what passes between the four screens. The shell holds
// one `WizardState` for the life of the page; nothing of it is stored.

import type { FolderEntry } from '../model/folderTree';
import type { ConnectionRecord, EmailPreview, ImapFolder } from '../services/records';

export type { ConnectionRecord, EmailPreview, FolderEntry, ImapFolder };

export type Step = 'auth' | 'batch' | 'preview' | 'export';

/** One account, or a queue of accounts. */
export type BackupMode = 'single' | 'batch';

/** What the source screen hands over for a signed-in account. */
export interface SignInResult {
  /** The folder list `login_imap` answered. */
  folders: ImapFolder[];
  /** The record used for the sign-in (with `refreshToken` after a browser sign-in). */
  credentials: ConnectionRecord;
}

/**
 * Where an imported account's sign-in stands. It is tried when the folder
 * step first shows the account, and lists its folders when it succeeds.
 */
export type ImportedSignIn = { state: 'untried' } | { state: 'signedIn' } | { state: 'failed'; error: string };

/** One queued account of batch mode. */
export interface BatchAccount {
  /** Provider id of the sign-in; for a CSV row its lower-cased provider column, "imap" when empty. */
  provider: string;
  credentials: ConnectionRecord;
  /** The sign-in's folder list; empty for an imported account until its sign-in lists them. */
  folders: FolderEntry[];
  /** The account's address, equal to `credentials.user`; the entry's identity in the queue. */
  email: string;
  /** Set for an account imported from a CSV file; absent for one signed in on the sign-in screen. */
  signIn?: ImportedSignIn;
}

export interface WizardState {
  step: Step;
  backupMode: BackupMode;
  /** Source provider id chosen on the sign-in screen ("yahoo"); empty at first. */
  selectedProvider: string;
  sourceCredentials: ConnectionRecord | null;
  folders: FolderEntry[];
  /** Message rows the preview step has loaded; they stay when the step changes. */
  emails: EmailPreview[];
  batchAccounts: BatchAccount[];
  /** What the source screen last reported through `onAuthSuccess`. */
  authResult: SignInResult | null;
  /** A job of the export screen is running. */
  isExecuting: boolean;
}

export const initialWizardState: WizardState = {
  step: 'auth',
  backupMode: 'single',
  selectedProvider: '',
  sourceCredentials: null,
  folders: [],
  emails: [],
  batchAccounts: [],
  authResult: null,
  isExecuting: false,
};
