// The export screen's view of the host's job: the executing flag (which
// locks the screen's controls and, through `onExecutingChange`, the
// wizard's Back), and the last progress record. A job is seen through
// "migration-progress" events and `get_current_progress`; the host announces
// no end, so while executing the screen asks once a second when no event
// came in that second, and leaves the executing state once the host answers
// that nothing runs, unless the screen's own run is still awaiting its
// command.
//
// A progress event can arrive after the screen's own run has ended (the
// host reports an item and then answers the command). Such a late event
// does not lock the screen again by itself: after an own run the screen
// asks the host first, and locks only when the answer says a job runs.

import { useCallback, useEffect, useRef, useState } from 'react';
import { commands, useHostEvent } from '../../services';
import type { ProgressState } from '../../services/records';

export const IDLE_CHECK_MS = 1000;

export interface JobProgress {
  executing: boolean;
  progress: ProgressState | null;
  /** True while the screen's own run awaits its commands. */
  ownRun(): boolean;
  /** The screen's own run starts: executing, and no idle check unlocks it. */
  beginOwnRun(progress: ProgressState): void;
  /** The own run has ended: idle, and later progress events are checked with the host first. */
  endOwnRun(): void;
  /** Leaves the executing state (an "export-error" of a job the screen did not start). */
  release(): void;
  /** Reads the host's progress once (at screen start): a running job locks the screen. */
  readCurrent(): Promise<void>;
}

export function useJobProgress(onExecutingChange: (executing: boolean) => void): JobProgress {
  const [executing, setExecutingState] = useState(false);
  const [progress, setProgress] = useState<ProgressState | null>(null);
  const ownRun = useRef(false);
  // Set when an own run ends: events alone no longer lock the screen.
  const settled = useRef(false);
  const asking = useRef(false);
  const lastEvent = useRef(0);
  const report = useRef(onExecutingChange);
  report.current = onExecutingChange;
  const reported = useRef(false);

  // The wizard hears of every change of the flag as it is made (the screen
  // starts idle, as the wizard does).
  const setExecuting = useCallback((value: boolean) => {
    setExecutingState(value);
    if (reported.current !== value) {
      reported.current = value;
      report.current(value);
    }
  }, []);

  // One question to the host at a time; the answer goes to `use`.
  const ask = useCallback((use: (answer: ProgressState) => void) => {
    if (asking.current) {
      return;
    }
    asking.current = true;
    commands
      .getCurrentProgress()
      .then(use, (error: unknown) => console.error('Reading the job progress failed:', error))
      .finally(() => {
        asking.current = false;
      });
  }, []);

  // After an own run: is a job (a scheduled one, or a new one) running now?
  const confirmRunning = useCallback(
    () =>
      ask((answer) => {
        if (answer.is_running && settled.current && !ownRun.current) {
          settled.current = false;
          setProgress(answer);
          setExecuting(true);
        }
      }),
    [ask],
  );

  useHostEvent('migration-progress', (payload) => {
    lastEvent.current = Date.now();
    if (!payload.is_running) {
      return;
    }
    if (settled.current && !ownRun.current) {
      confirmRunning();
      return;
    }
    setProgress(payload);
    setExecuting(true);
  });

  useEffect(() => {
    if (!executing) {
      return;
    }
    let live = true;
    const timer = window.setInterval(() => {
      if (ownRun.current || Date.now() - lastEvent.current < IDLE_CHECK_MS) {
        return;
      }
      ask((answer) => {
        if (live && !answer.is_running && !ownRun.current) {
          setExecuting(false);
          setProgress(null);
        }
      });
    }, IDLE_CHECK_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [executing, ask]);

  const readCurrent = useCallback(async () => {
    const answer = await commands.getCurrentProgress();
    if (answer.is_running && !ownRun.current) {
      setProgress(answer);
      setExecuting(true);
    }
  }, []);

  const beginOwnRun = useCallback((start: ProgressState) => {
    ownRun.current = true;
    settled.current = false;
    setProgress(start);
    setExecuting(true);
  }, []);

  const endOwnRun = useCallback(() => {
    ownRun.current = false;
    settled.current = true;
    setExecuting(false);
    setProgress(null);
  }, []);

  const release = useCallback(() => setExecuting(false), []);
  const isOwnRun = useCallback(() => ownRun.current, []);

  return { executing, progress, ownRun: isOwnRun, beginOwnRun, endOwnRun, release, readCurrent };
}
