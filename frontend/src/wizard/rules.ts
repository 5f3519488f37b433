// The wizard's rules as pure functions of its state: when Next is disabled,
// where Back goes, the footer's status text, and how accounts join the
// batch queue.

import type { BatchAccount, FolderEntry, Step, WizardState } from './types';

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
      return selectedFolderCount(state) === 0;
    case 'export':
      return true;
  }
}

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
