// The wizard as the shell uses it: the state, the handlers it hands to the
// screens, and Next and Back with their log lines.

import { useCallback, useMemo, useReducer, useRef, type Dispatch, type SetStateAction } from 'react';
import { wizardReducer, type WizardAction } from './reducer';
import { backTarget, isNextDisabled, selectedFolderCount, statusText } from './rules';
import {
  initialWizardState,
  type BackupMode,
  type BatchAccount,
  type EmailPreview,
  type FolderEntry,
  type SignInResult,
  type WizardState,
} from './types';

/** Where the wizard writes its Info lines (not awaited). */
export type InfoLog = (message: string) => void;

export interface Wizard {
  state: WizardState;
  dispatch: Dispatch<WizardAction>;
  nextDisabled: boolean;
  status: string;
  /** The mode dialog's choice. */
  selectMode(mode: BackupMode): void;
  /** The sign-in result handler the source screen calls (`onLogin`). */
  onLogin(provider: string, result: SignInResult): void;
  onAuthSuccess(result: SignInResult | null): void;
  setSelectedProvider(provider: string): void;
  onBulkImport(accounts: BatchAccount[]): void;
  setFolders: Dispatch<SetStateAction<FolderEntry[]>>;
  setEmails: Dispatch<SetStateAction<EmailPreview[]>>;
  setBatchAccounts: Dispatch<SetStateAction<BatchAccount[]>>;
  onRemoveAccount(index: number): void;
  onClearQueue(): void;
  onAddMore(): void;
  onExecutingChange(executing: boolean): void;
  next(): void;
  back(): void;
}

export function useWizard(logInfo: InfoLog, initial: WizardState = initialWizardState): Wizard {
  const [state, dispatch] = useReducer(wizardReducer, initial);
  // Next reads the state of the click, not of a render that may lag behind.
  const current = useRef(state);
  current.current = state;
  const log = useRef(logInfo);
  log.current = logInfo;

  const onLogin = useCallback((provider: string, result: SignInResult) => {
    const mode = current.current.backupMode;
    dispatch({ type: 'signedIn', provider, result });
    if (mode === 'single') {
      log.current(`User authenticated with ${provider}. Folders retrieved: ${result.folders.length}`);
    }
  }, []);

  const next = useCallback(() => {
    const now = current.current;
    if (isNextDisabled(now)) {
      return;
    }
    switch (now.step) {
      case 'auth':
        if (now.authResult) {
          onLogin(now.selectedProvider || 'imap', now.authResult);
        }
        if (now.backupMode === 'batch') {
          // On the next turn, after the queue change above.
          setTimeout(() => dispatch({ type: 'stepChanged', step: 'batch' }), 0);
        }
        break;
      case 'batch':
        dispatch({ type: 'stepChanged', step: 'preview' });
        break;
      case 'preview':
        log.current(`User selected ${selectedFolderCount(now)} folders for processing.`);
        dispatch({ type: 'stepChanged', step: 'export' });
        break;
      case 'export':
        break;
    }
  }, [onLogin]);

  const back = useCallback(() => {
    const now = current.current;
    const target = backTarget(now);
    if (target !== null && !now.isExecuting) {
      dispatch({ type: 'stepChanged', step: target });
    }
  }, []);

  const handlers = useMemo(
    () => ({
      selectMode: (mode: BackupMode) => dispatch({ type: 'modeSelected', mode }),
      onAuthSuccess: (result: SignInResult | null) => dispatch({ type: 'authResultChanged', result }),
      setSelectedProvider: (provider: string) => dispatch({ type: 'providerSelected', provider }),
      onBulkImport: (accounts: BatchAccount[]) => dispatch({ type: 'accountsImported', accounts }),
      setFolders: (update: SetStateAction<FolderEntry[]>) => dispatch({ type: 'foldersChanged', update }),
      setEmails: (update: SetStateAction<EmailPreview[]>) => dispatch({ type: 'emailsChanged', update }),
      setBatchAccounts: (update: SetStateAction<BatchAccount[]>) => dispatch({ type: 'batchAccountsChanged', update }),
      onRemoveAccount: (index: number) => dispatch({ type: 'accountRemoved', index }),
      onClearQueue: () => dispatch({ type: 'queueCleared' }),
      onAddMore: () => dispatch({ type: 'stepChanged', step: 'auth' }),
      onExecutingChange: (executing: boolean) => dispatch({ type: 'executingChanged', executing }),
    }),
    [],
  );

  return {
    state,
    dispatch,
    nextDisabled: isNextDisabled(state),
    status: statusText(state),
    onLogin,
    next,
    back,
    ...handlers,
  };
}
