// The wizard state as one reducer. Actions carry no side effects; the shell
// writes the log lines and defers what the rules defer.

import { queueImported, queueSignedIn, withFolderToggled, withSignInOutcome, type SignInOutcome } from './rules';
import type { BackupMode, BatchAccount, EmailPreview, SignInResult, Step, WizardState } from './types';

export type WizardAction =
  /** The mode dialog's choice: starts the queue and the pending sign-in afresh. */
  | { type: 'modeSelected'; mode: BackupMode }
  /** The sign-in result handler (`onLogin`). */
  | { type: 'signedIn'; provider: string; result: SignInResult }
  | { type: 'authResultChanged'; result: SignInResult | null }
  | { type: 'providerSelected'; provider: string }
  | { type: 'stepChanged'; step: Step }
  /** A click on a folder's check box: in the single account's list, or in the queued account at `account`. */
  | { type: 'folderToggled'; id: string; account: number | null }
  /** The rows the folder step has loaded so far. */
  | { type: 'emailsLoaded'; rows: EmailPreview[] }
  /** An imported account's sign-in came to `outcome` (or a new try is asked for). */
  | { type: 'importedSignInSettled'; index: number; email: string; outcome: SignInOutcome }
  | { type: 'accountsImported'; accounts: BatchAccount[] }
  | { type: 'accountRemoved'; index: number }
  | { type: 'queueCleared' }
  | { type: 'executingChanged'; executing: boolean };

export function wizardReducer(state: WizardState, action: WizardAction): WizardState {
  switch (action.type) {
    case 'modeSelected':
      return { ...state, backupMode: action.mode, batchAccounts: [], authResult: null };
    case 'signedIn': {
      const { credentials, folders } = action.result;
      const next: WizardState = {
        ...state,
        selectedProvider: action.provider,
        folders: [...folders],
        sourceCredentials: credentials,
      };
      if (state.backupMode === 'batch') {
        const account: BatchAccount = { provider: action.provider, credentials, folders: [...folders], email: credentials.user };
        return { ...next, batchAccounts: queueSignedIn(state.batchAccounts, account), authResult: null };
      }
      return { ...next, step: 'preview' };
    }
    case 'authResultChanged':
      return { ...state, authResult: action.result };
    case 'providerSelected':
      return { ...state, selectedProvider: action.provider };
    case 'stepChanged':
      return { ...state, step: action.step };
    case 'folderToggled':
      return withFolderToggled(state, action.id, action.account);
    case 'emailsLoaded':
      return { ...state, emails: action.rows };
    case 'importedSignInSettled': {
      const batchAccounts = withSignInOutcome(state.batchAccounts, action.index, action.email, action.outcome);
      return batchAccounts === state.batchAccounts ? state : { ...state, batchAccounts };
    }
    case 'accountsImported':
      return { ...state, batchAccounts: queueImported(state.batchAccounts, action.accounts) };
    case 'accountRemoved':
      return { ...state, batchAccounts: state.batchAccounts.filter((_, index) => index !== action.index) };
    case 'queueCleared':
      return { ...state, batchAccounts: [] };
    case 'executingChanged':
      return { ...state, isExecuting: action.executing };
  }
}
