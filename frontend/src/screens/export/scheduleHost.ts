// The schedule action behind the schedule dialog's save: the job built from
// the screen's state at that moment, handed to the host.

import { commands, errorText } from '../../services';
import type { BackupMode } from '../../wizard/types';
import type { ScheduleChoice } from '../../model/schedule';
import { BATCH_REFUSAL, buildScheduledJob, FAILED_PREFIX, scheduledText, type ScheduleInput } from './scheduledJob';

export interface ScheduleActionDeps {
  addJob: typeof commands.addScheduledJob;
  alert(message: string): void;
  now(): number;
}

const DEFAULT_DEPS: ScheduleActionDeps = {
  addJob: (job) => commands.addScheduledJob(job),
  alert: (message) => window.alert(message),
  now: () => Date.now(),
};

/** Stores the screen's job with the chosen expression; every outcome ends in an alert. */
export async function scheduleJob(
  backupMode: BackupMode,
  input: ScheduleInput,
  choice: ScheduleChoice,
  deps: ScheduleActionDeps = DEFAULT_DEPS,
): Promise<void> {
  if (backupMode === 'batch') {
    deps.alert(BATCH_REFUSAL);
    return;
  }
  const built = buildScheduledJob(input, choice, deps.now());
  if ('error' in built) {
    deps.alert(FAILED_PREFIX + built.error);
    return;
  }
  try {
    await deps.addJob(built.job);
  } catch (error) {
    deps.alert(FAILED_PREFIX + errorText(error));
    return;
  }
  deps.alert(scheduledText(choice.frequency));
}
