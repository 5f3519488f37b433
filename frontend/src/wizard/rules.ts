// The wizard's rules as pure functions of its state: when Next is disabled,
// where Next and Back go, the footer's status text, how accounts join the
// batch queue and how the folder step's marks change.

import { toggleFolderSelection } from '../model/folderTree';
import type { BatchAccount, FolderEntry, ImapFolder, ImportedSignIn, SignInResult, Step, WizardState } from './types';

/** The `name` of every folder marked selected, in list order. */
export function selectedFolderNames(folders: readonly FolderEntry[]): string[] {
  return folders.filter((folder) => folder.isSelected).map((folder) => folder.name);
}

/** Folders the next step will process: the source's in single mode, all queued accounts' in batch mode. */
export function selectedFolderCount(state: WizardState): number {
  if (state.backupMode === 'batch') {
    return state.batchAccounts.reduce((sum, account) => sum + selectedFolderNames(account.folders).length, 0);
  }
  return selectedFolderNames(state.folders).length;
}

export function isNextDisabled(state: WizardState): boolean {
  const batch = state.backupMode === 'batch';
  switch (state.step) {
    case 'auth':
      return batch ? state.batchAccounts.length === 0 && state.authResult === null : state.authResult === null;
    case 'batch':
      return state.batchAccounts.length === 0;
    case 'preview':
      // A queued account without a ticked folder is processed whole, so
      // any queue can go on; one account needs a folder.
      return batch ? state.batchAccounts.length === 0 : selectedFolderCount(state) === 0;
    case 'export':
      return true;
  }
}

/** What Next does from the current step. */
export interface NextMove {
  /** The pending sign-in Next takes first, under its provider ("imap" when none was picked). */
  signIn: { provider: string; result: SignInResult } | null;
  /** The step Next moves to; null where it moves none (a single sign-in moves to the folders itself). */
  step: Step | null;
  /** The move waits a turn, until the queue holds the sign-in taken. */
  deferred: boolean;
  /** The Info line Next writes, if any. */
  logLine: string | null;
}

/** What Next does now; null while it is disabled. */
export function nextMove(state: WizardState): NextMove | null {
  if (isNextDisabled(state)) {
    return null;
  }
  switch (state.step) {
    case 'auth': {
      const batch = state.backupMode === 'batch';
      const signIn = state.authResult ? { provider: state.selectedProvider || 'imap', result: state.authResult } : null;
      return { signIn, step: batch ? 'batch' : null, deferred: batch, logLine: null };
    }
    case 'batch':
      return { signIn: null, step: 'preview', deferred: false, logLine: null };
    case 'preview':
      return {
        signIn: null,
        step: 'export',
        deferred: false,
        logLine: `User selected ${selectedFolderCount(state)} folders for processing.`,
      };
    case 'export':
      return null;
  }
}

/** Where "Add more" on the queue leads: back to the sign-in. */
export const ADD_MORE_TARGET: Step = 'auth';

/** Where Back leads from the current step; null on the first step. */
export function backTarget(state: WizardState): Step | null {
  switch (state.step) {
    case 'auth':
      return null;
    case 'batch':
    case 'preview':
      return 'auth';
    case 'export':
      return state.backupMode === 'batch' ? 'batch' : 'preview';
  }
}

export function statusText(state: WizardState): string {
  switch (state.step) {
    case 'auth':
      return state.backupMode === 'batch' ? 'Add accounts to batch queue' : 'Select source to begin';
    case 'batch':
      return `Total Accounts: ${state.batchAccounts.length}`;
    case 'preview':
      return `Source: ${state.selectedProvider.toUpperCase()}`;
    case 'export':
      return 'Configure export settings';
  }
}

/** The queue with `account` appended, unless its address is queued already. */
export function queueSignedIn(queue: readonly BatchAccount[], account: BatchAccount): BatchAccount[] {
  return queue.some((entry) => entry.email === account.email) ? [...queue] : [...queue, account];
}

/**
 * The queue with the imported accounts appended in list order, except those
 * whose address was queued before the import. Repeats within the import
 * itself are kept.
 */
export function queueImported(queue: readonly BatchAccount[], imported: readonly BatchAccount[]): BatchAccount[] {
  const before = new Set(queue.map((entry) => entry.email));
  return [...queue, ...imported.filter((account) => !before.has(account.email))];
}

/**
 * What a batch run processes of a queued account: its ticked folders, or
 * the whole account when none is ticked (the host reads an empty folder
 * list as every folder).
 */
export type FolderScope = { kind: 'wholeAccount' } | { kind: 'folders'; count: number };

export function folderScope(account: Pick<BatchAccount, 'folders'>): FolderScope {
  const count = selectedFolderNames(account.folders).length;
  return count === 0 ? { kind: 'wholeAccount' } : { kind: 'folders', count };
}

export function folderScopeText(scope: FolderScope): string {
  return scope.kind === 'wholeAccount' ? 'Whole account' : `${scope.count} selected`;
}

/** An imported account whose sign-in has not been tried: the folder step lists its folders first. */
export function needsFolderList(account: BatchAccount): boolean {
  return account.signIn?.state === 'untried';
}

/** What an imported account's sign-in came to: its folders, a failure text, or a new try asked for. */
export type SignInOutcome = { folders: readonly ImapFolder[] } | { error: string } | 'retry';

/**
 * The queue after the sign-in of the imported entry at `index`: the entry
 * is changed only while it is still the account asked for.
 */
export function withSignInOutcome(
  queue: BatchAccount[],
  index: number,
  email: string,
  outcome: SignInOutcome,
): BatchAccount[] {
  const entry = queue[index];
  if (entry === undefined || entry.email !== email || entry.signIn === undefined) {
    return queue;
  }
  let signIn: ImportedSignIn;
  let folders = entry.folders;
  if (outcome === 'retry') {
    signIn = { state: 'untried' };
  } else if ('error' in outcome) {
    signIn = { state: 'failed', error: outcome.error };
  } else {
    signIn = { state: 'signedIn' };
    folders = outcome.folders.map((folder) => ({ ...folder, isSelected: false }));
  }
  const next = [...queue];
  next[index] = { ...entry, folders, signIn };
  return next;
}

/** Flips the folder `id`'s mark in the single account's list, or in the queued account at `account`. */
export function withFolderToggled(state: WizardState, id: string, account: number | null): WizardState {
  if (account === null) {
    return { ...state, folders: toggleFolderSelection(state.folders, id) };
  }
  const entry = state.batchAccounts[account];
  if (entry === undefined) {
    return state;
  }
  const folders = toggleFolderSelection(entry.folders ?? [], id);
  if (folders === entry.folders) {
    return state;
  }
  const batchAccounts = [...state.batchAccounts];
  batchAccounts[account] = { ...entry, folders };
  return { ...state, batchAccounts };
}
