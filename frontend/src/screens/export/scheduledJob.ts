// A stored job from the export screen's settings at the moment of saving:
// what it does (export, Thunderbird profile or migration), with which
// accounts, folders, options and paths. Pure, so the screen's schedule
// action only gathers its state and calls the host.

import { storedConnection } from '../../services/commands';
import type { ConnectionRecord, ScheduledJob } from '../../services/records';
import { jobKind, optionBlock, outputPathProblem, storedJobFilterSettings, type ExportOptions, type ExportTab } from './options';
import { NO_THUNDERBIRD_PROFILE, TARGET_NOT_SIGNED_IN } from './runner';
import type { ScheduleChoice } from '../../model/schedule';

export const BATCH_REFUSAL = 'Scheduling is currently only supported for single account mode.';
export const FAILED_PREFIX = 'Failed to schedule: ';
export const NO_SOURCE_ACCOUNT = 'Please sign in to the source account first.';
export const NO_FORMAT = 'Please choose an output format first.';

export function scheduledText(frequency: string): string {
  return `Migration scheduled successfully! (${frequency})`;
}

/** The export screen's state that a stored job is made of. */
export interface ScheduleInput {
  sourceCredentials: ConnectionRecord | null;
  selectedFolders: string[];
  tab: ExportTab;
  /** The export tab's format; null when this build writes none. */
  formatId: string | null;
  outputPath: string;
  options: ExportOptions;
  targetId: string;
  /** The chosen target's sign-in record (`resultData`). */
  targetSignIn: ConnectionRecord | null;
  thunderbirdPath: string;
  /** The destination label as typed. */
  destination: string;
  /** Why the date fields cannot bound the job (dateFilterProblem), or null. */
  datesProblem: string | null;
}

/**
 * The job to hand to `add_scheduled_job`, or the refusal text (shown after
 * "Failed to schedule: "). `now` is the time of saving in milliseconds
 * since 1970, which makes the id unique per source account.
 */
export function buildScheduledJob(input: ScheduleInput, choice: ScheduleChoice, now: number): { job: ScheduledJob } | { error: string } {
  const source = input.sourceCredentials;
  if (!source) {
    return { error: NO_SOURCE_ACCOUNT };
  }
  if (input.datesProblem) {
    return { error: input.datesProblem };
  }
  const kind = jobKind(input.tab, input.targetId);
  if (kind === 'thunderbird' && input.thunderbirdPath === '') {
    return { error: NO_THUNDERBIRD_PROFILE };
  }
  if (kind === 'migration' && !input.targetSignIn) {
    return { error: TARGET_NOT_SIGNED_IN };
  }
  if (kind === 'export') {
    // A job without a folder would have the converter write into its
    // working directory at every firing.
    const problem = input.formatId === null ? NO_FORMAT : outputPathProblem(input.outputPath);
    if (problem) {
      return { error: problem };
    }
  }
  const target = kind === 'migration' ? input.targetSignIn : null;
  const filters = storedJobFilterSettings(optionBlock(input.options), kind, source.user, {
    outputPath: input.outputPath,
    thunderbirdPath: input.thunderbirdPath,
    targetUser: target?.user ?? null,
  });
  return {
    job: {
      id: `${source.user}_${now}`,
      cron_expression: choice.cron,
      frequency: choice.frequency,
      source_config: storedConnection(source),
      target_config: target ? storedConnection(target) : null,
      folders: [...input.selectedFolders],
      filters,
      format: kind === 'thunderbird' ? 'thunderbird' : (input.formatId ?? ''),
      output_path: kind === 'thunderbird' ? input.thunderbirdPath : input.outputPath,
      // Trimmed, as a run sends it: the same job run now or later lands in the same mailbox.
      target_label: input.destination.trim(),
      is_export: kind !== 'migration',
    },
  };
}
