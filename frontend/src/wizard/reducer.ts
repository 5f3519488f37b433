// The wizard state as one reducer. Actions carry no side effects; the shell
// writes the log lines and defers what the rules defer.

import type { SetStateAction } from 'react';
import { queueImported, queueSignedIn } from './rules';
import type {
  BackupMode,
  BatchAccount,
  EmailPreview,
  FolderEntry,
  SignInResult,
  Step,
  WizardState,
} from './types';

export type WizardAction =
  /** The mode dialog's choice: starts the queue and the pending sign-in afresh. */
  | { type: 'modeSelected'; mode: BackupMode }
  /** The sign-in result handler (`onLogin`). */
  | { type: 'signedIn'; provider: string; result: SignInResult }
  | { type: 'authResultChanged'; result: SignInResult | null }
  | { type: 'providerSelected'; provider: string }
  | { type: 'stepChanged'; step: Step }
  | { type: 'foldersChanged'; update: SetStateAction<FolderEntry[]> }
  | { type: 'emailsChanged'; update: SetStateAction<EmailPreview[]> }
  | { type: 'batchAccountsChanged'; update: SetStateAction<BatchAccount[]> }
  | { type: 'accountsImported'; accounts: BatchAccount[] }
  | { type: 'accountRemoved'; index: number }
  | { type: 'queueCleared' }
  | { type: 'executingChanged'; executing: boolean };

function apply<T>(update: SetStateAction<T>, current: T): T {
  return typeof update === 'function' ? (update as (previous: T) => T)(current) : update;
}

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
    case 'foldersChanged':
      return { ...state, folders: apply(action.update, state.folders) };
    case 'emailsChanged':
      return { ...state, emails: apply(action.update, state.emails) };
    case 'batchAccountsChanged':
      return { ...state, batchAccounts: apply(action.update, state.batchAccounts) };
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
