// The wizard as the shell uses it: the state, the handlers it hands to the
// screens, and Next and Back with their log lines.

import { useCallback, useMemo, useReducer, useRef, type Dispatch } from 'react';
import { wizardReducer, type WizardAction } from './reducer';
import { ADD_MORE_TARGET, backTarget, isNextDisabled, nextMove, statusText, type SignInOutcome } from './rules';
import {
  initialWizardState,
  type BackupMode,
  type BatchAccount,
  type EmailPreview,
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
  onSelectProvider(provider: string): void;
  onBulkImport(accounts: BatchAccount[]): void;
  /** A folder's check box: in the single account's list (`account` null), or in the queued account at `account`. */
  onToggleFolder(id: string, account: number | null): void;
  onRowsLoaded(rows: EmailPreview[]): void;
  onImportedSignIn(index: number, email: string, outcome: SignInOutcome): void;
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
    const move = nextMove(current.current);
    if (move === null) {
      return;
    }
    if (move.signIn) {
      onLogin(move.signIn.provider, move.signIn.result);
    }
    if (move.logLine !== null) {
      log.current(move.logLine);
    }
    const { step } = move;
    if (step === null) {
      return;
    }
    if (move.deferred) {
      // On the next turn, after the queue change above.
      setTimeout(() => dispatch({ type: 'stepChanged', step }), 0);
    } else {
      dispatch({ type: 'stepChanged', step });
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
      onSelectProvider: (provider: string) => dispatch({ type: 'providerSelected', provider }),
      onBulkImport: (accounts: BatchAccount[]) => dispatch({ type: 'accountsImported', accounts }),
      onToggleFolder: (id: string, account: number | null) => dispatch({ type: 'folderToggled', id, account }),
      onRowsLoaded: (rows: EmailPreview[]) => dispatch({ type: 'emailsLoaded', rows }),
      onImportedSignIn: (index: number, email: string, outcome: SignInOutcome) =>
        dispatch({ type: 'importedSignInSettled', index, email, outcome }),
      onRemoveAccount: (index: number) => dispatch({ type: 'accountRemoved', index }),
      onClearQueue: () => dispatch({ type: 'queueCleared' }),
      onAddMore: () => dispatch({ type: 'stepChanged', step: ADD_MORE_TARGET }),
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
