// The export screen's view of the host's job: the executing flag (which
// locks the screen's controls and, through `onExecutingChange`, the
// wizard's Back), and the last progress record. A job is seen through
// "migration-progress" events and `get_current_progress`; the host announces
// no end, so while executing the screen asks once a second when no event
// came in that second, and leaves the executing state once the host answers
// that nothing runs (unless the screen's own run is still awaiting its
// command: `ownRun`).

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { commands, useHostEvent } from '../../services';
import type { ProgressState } from '../../services/records';

export const IDLE_CHECK_MS = 1000;

export interface JobProgress {
  executing: boolean;
  progress: ProgressState | null;
  /** Set while the screen's own run awaits a command; the idle check then leaves the flag alone. */
  ownRun: MutableRefObject<boolean>;
  setExecuting(executing: boolean): void;
  setProgress(progress: ProgressState | null): void;
  /** Reads the host's progress once (at screen start): a running job locks the screen. */
  readCurrent(): Promise<void>;
}

export function useJobProgress(onExecutingChange: (executing: boolean) => void): JobProgress {
  const [executing, setExecuting] = useState(false);
  const [progress, setProgress] = useState<ProgressState | null>(null);
  const ownRun = useRef(false);
  const lastEvent = useRef(0);
  const report = useRef(onExecutingChange);
  report.current = onExecutingChange;

  // The wizard hears of the flag when the screen starts and on every change.
  useEffect(() => report.current(executing), [executing]);

  useHostEvent('migration-progress', (payload) => {
    lastEvent.current = Date.now();
    setProgress(payload);
    if (payload.is_running) {
      setExecuting(true);
    }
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
      commands.getCurrentProgress().then(
        (answer) => {
          if (live && !answer.is_running && !ownRun.current) {
            setExecuting(false);
            setProgress(null);
          }
        },
        (error: unknown) => console.error('Reading the job progress failed:', error),
      );
    }, IDLE_CHECK_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [executing]);

  const readCurrent = useCallback(async () => {
    const answer = await commands.getCurrentProgress();
    if (answer.is_running) {
      setProgress(answer);
      setExecuting(true);
    }
  }, []);

  return { executing, progress, ownRun, setExecuting, setProgress, readCurrent };
}
