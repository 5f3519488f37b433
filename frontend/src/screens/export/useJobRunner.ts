// The job runner behind the export screen's action button: one host
// command per account in turn, pause, resume and stop, the converter's
// errors as alerts, and the outcome at the end (an alert for one account,
// a summary for a batch). What each step sends and shows is runner.ts; the
// executing flag and the host's progress are useJobProgress.

import { useCallback, useEffect, useRef, useState } from 'react';
import { commands, errorText, log, useHostEvent } from '../../services';
import type { ProgressState } from '../../services/records';
import {
  accountJob,
  isAnotherJob,
  runAccounts,
  runOutcome,
  STARTING_PROGRESS,
  type BatchProgress,
  type RunInputs,
  type RunResult,
  type RunSettings,
} from './runner';
import { useJobProgress } from './useJobProgress';

export const NO_ACCOUNTS = 'No accounts selected for backup.';

export interface JobRunner {
  executing: boolean;
  paused: boolean;
  progress: ProgressState | null;
  batch: BatchProgress | null;
  summary: RunResult[] | null;
  /** Starts a run with the screen's state as it is now. */
  run(inputs: RunInputs, settings: RunSettings): Promise<void>;
  pause(): void;
  resume(): void;
  stop(): void;
  dismissSummary(): void;
  readCurrent(): Promise<void>;
}

export interface RunnerDeps {
  /** The web view's modal alert box. */
  alert(text: string): void;
}

const browserAlert: RunnerDeps = { alert: (text) => window.alert(text) };

export function useJobRunner(onExecutingChange: (executing: boolean) => void, deps: RunnerDeps = browserAlert): JobRunner {
  const job = useJobProgress(onExecutingChange);
  const [paused, setPaused] = useState(false);
  const [batch, setBatch] = useState<BatchProgress | null>(null);
  const [summary, setSummary] = useState<RunResult[] | null>(null);
  const stopRequest = useRef(false);
  // The error texts shown during the own run (any means the run reported
  // an error): a converter that repeats a warning for every message would
  // otherwise stack up one modal per message.
  const shownThisRun = useRef<Set<string> | null>(null);
  const alertNow = useRef(deps.alert);
  alertNow.current = deps.alert;
  // The progress when Pause was pressed: the paused mark belongs to that job.
  const pausedAt = useRef<ProgressState | null>(null);
  const progressNow = useRef(job.progress);
  progressNow.current = job.progress;

  // The mark ends with its job: when nothing runs any more, or, for a job
  // the screen did not start, when the progress shows another job, as a
  // scheduled run after a paused one that was stopped. The screen's own
  // run ends its mark itself; an event in flight at its pause must not.
  const { executing, progress, ownRun: isOwnRun } = job;
  useEffect(() => {
    const at = pausedAt.current;
    const otherJob = at !== null && progress !== null && !isOwnRun() && isAnotherJob(at, progress);
    if (!executing || otherJob) {
      pausedAt.current = null;
      setPaused(false);
    }
  }, [executing, progress, isOwnRun]);

  useHostEvent('export-error', (text) => {
    const shown = shownThisRun.current;
    if (shown?.has(text)) {
      return;
    }
    shown?.add(text);
    alertNow.current(`Export Error: ${text}`);
    // The own run keeps awaiting its command: leaving the executing state
    // now would offer a second run over the first.
    if (!job.ownRun()) {
      job.release();
    }
  });

  const { beginOwnRun, endOwnRun, ownRun } = job;
  const run = useCallback(
    async (inputs: RunInputs, settings: RunSettings) => {
      void log.info(`User clicked execute. Mode: ${inputs.backupMode}. Tab: ${settings.tab}.`);
      const accounts = runAccounts(inputs);
      if (accounts.length === 0) {
        alertNow.current(NO_ACCOUNTS);
        return;
      }
      if (ownRun()) {
        return;
      }
      beginOwnRun(STARTING_PROGRESS);
      setPaused(false);
      shownThisRun.current = new Set();
      stopRequest.current = false;
      const results: RunResult[] = [];

      for (const [index, account] of accounts.entries()) {
        if (stopRequest.current) {
          break;
        }
        setBatch({ current: index + 1, total: accounts.length, email: account.address });
        const work = accountJob(account, settings);
        try {
          if (work.command === 'run_export') {
            await commands.runExport(work.args);
          } else if (work.command === 'run_migration') {
            await commands.runMigration(work.args);
          } else {
            throw new Error(work.refusal);
          }
          results.push({ email: account.address, status: 'success' });
        } catch (error) {
          console.error(`Operation failed for ${account.address}:`, error);
          results.push({ email: account.address, status: 'error', message: errorText(error) });
        }
      }

      const outcome = runOutcome(inputs.backupMode, results, {
        stopped: stopRequest.current,
        shown: [...(shownThisRun.current ?? [])],
      });
      endOwnRun();
      setPaused(false);
      setBatch(null);
      stopRequest.current = false;
      shownThisRun.current = null;
      if (outcome.show === 'summary') {
        setSummary(outcome.results);
      } else if (outcome.show === 'alert') {
        // After the screen has been let go, so the alert stands over an idle screen.
        window.setTimeout(() => alertNow.current(outcome.text), 0);
      }
    },
    [beginOwnRun, endOwnRun, ownRun],
  );

  const pause = useCallback(() => {
    commands.pauseMigration().then(
      () => {
        pausedAt.current = progressNow.current;
        setPaused(true);
      },
      (error: unknown) => console.error('Pause failed:', error),
    );
  }, []);

  const resume = useCallback(() => {
    commands.resumeMigration().then(
      () => {
        pausedAt.current = null;
        setPaused(false);
      },
      (error: unknown) => console.error('Resume failed:', error),
    );
  }, []);

  const stop = useCallback(() => {
    stopRequest.current = true;
    commands.stopMigration().catch((error: unknown) => {
      console.error('Stop failed:', error);
      stopRequest.current = false;
    });
  }, []);

  return {
    executing: job.executing,
    paused,
    progress: job.progress,
    batch,
    summary,
    run,
    pause,
    resume,
    stop,
    dismissSummary: () => setSummary(null),
    readCurrent: job.readCurrent,
  };
}
