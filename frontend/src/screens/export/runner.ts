// What a run of the export screen does, as pure functions of the screen's
// state: which accounts it processes, the command (or the refusal) of each
// account, the outcome it reports at the end, and how the progress reads.
// The screen's hook (useJobRunner) calls the host and holds the state.

import type { RunExportArgs, RunMigrationArgs } from '../../services/commands';
import { sourceFields, targetFields } from '../../services/commands';
import type { ConnectionRecord, ProgressState } from '../../services/records';
import type { BackupMode, BatchAccount } from '../../wizard/types';
import { decodeMailboxName } from '../../model/mailboxName';
import { jobKind, outputPathProblem, runFilterSettings, type ExportTab, type OptionBlock } from './options';
import type { TargetFormState } from './targetState';

/** One account of a run. */
export interface RunAccount {
  /** Shown in the batch progress and the results: the entry's `email`, else its `user`. */
  address: string;
  credentials: ConnectionRecord;
  /** Folder names; empty makes the host take every folder of the account. */
  folders: string[];
}

export interface RunInputs {
  backupMode: BackupMode;
  sourceCredentials: ConnectionRecord | null;
  selectedFolders: string[];
  batchAccounts: BatchAccount[];
}

/** The accounts of a run, in order: the signed-in one, or the whole queue. */
export function runAccounts(inputs: RunInputs): RunAccount[] {
  if (inputs.backupMode === 'single') {
    const credentials = inputs.sourceCredentials;
    return credentials ? [{ address: credentials.user, credentials, folders: [...inputs.selectedFolders] }] : [];
  }
  return inputs.batchAccounts.map((entry) => ({
    address: entry.email || entry.credentials.user,
    credentials: entry.credentials,
    folders: entry.folders.filter((folder) => folder.isSelected).map((folder) => folder.name),
  }));
}

/** What the screen holds when the run starts; the same for every account of the run. */
export interface RunSettings {
  tab: ExportTab;
  targetId: string;
  target: Pick<TargetFormState, 'isAuthenticated' | 'resultData' | 'thunderbirdPath'>;
  /** The selected export format's id. */
  format: string;
  outputPath: string;
  /** The destination label as typed (trimmed here). */
  destination: string;
  block: OptionBlock;
  /** Why the date fields cannot bound the run (dateFilterProblem), or null. */
  datesProblem: string | null;
}

export const TARGET_NOT_SIGNED_IN = 'Please login to the target account first';
export const NO_THUNDERBIRD_PROFILE = 'Please detect or select a Thunderbird profile path first.';

/** One account's job: the command to await, or the screen's refusal (already "Error: "-prefixed). */
export type AccountJob =
  | { command: 'run_export'; args: RunExportArgs }
  | { command: 'run_migration'; args: RunMigrationArgs }
  | { command: null; refusal: string };

const refused = (check: string): AccountJob => ({ command: null, refusal: `Error: ${check}` });

export function accountJob(account: RunAccount, settings: RunSettings): AccountJob {
  const kind = jobKind(settings.tab, settings.targetId);
  const source = sourceFields(account.credentials);
  const { target } = settings;
  const paths = {
    outputPath: settings.outputPath,
    thunderbirdPath: target.thunderbirdPath,
    targetUser: target.resultData?.user ?? null,
  };
  const filters = runFilterSettings(settings.block, kind, account.credentials.user, paths);
  // Without its bound the run would take the whole folder.
  if (settings.datesProblem) {
    return refused(settings.datesProblem);
  }
  switch (kind) {
    case 'migration':
      if (!target.isAuthenticated || !target.resultData) {
        return refused(TARGET_NOT_SIGNED_IN);
      }
      return {
        command: 'run_migration',
        args: {
          ...source,
          ...targetFields(target.resultData),
          folders: account.folders,
          targetLabel: settings.destination.trim(),
          filters,
        },
      };
    case 'thunderbird':
      if (target.thunderbirdPath === '') {
        return refused(NO_THUNDERBIRD_PROFILE);
      }
      return {
        command: 'run_export',
        args: { ...source, folders: account.folders, format: 'thunderbird', outputPath: target.thunderbirdPath, filters },
      };
    case 'export': {
      const problem = outputPathProblem(settings.outputPath);
      if (problem) {
        return refused(problem);
      }
      return {
        command: 'run_export',
        args: { ...source, folders: account.folders, format: settings.format, outputPath: settings.outputPath, filters },
      };
    }
  }
}

/** One processed account. */
export interface RunResult {
  email: string;
  status: 'success' | 'error';
  /** The host's rejection text as received, or the screen's refusal. */
  message?: string;
}

export type RunOutcome = { show: 'nothing' } | { show: 'summary'; results: RunResult[] } | { show: 'alert'; text: string };

export const SUCCESS_ALERT = 'Operation completed successfully!';

/**
 * What the end of a run shows. A stopped run shows nothing; a batch shows
 * its summary; one account shows an alert. `shown` holds the "export-error"
 * texts alerted during the run: after one of them a success goes unsaid
 * (the run did not go cleanly), while a failure is always said unless its
 * text was one of them.
 */
export function runOutcome(mode: BackupMode, results: RunResult[], ended: { stopped: boolean; shown: readonly string[] }): RunOutcome {
  if (ended.stopped) {
    return { show: 'nothing' };
  }
  if (mode === 'batch') {
    return { show: 'summary', results };
  }
  const [result] = results;
  if (!result) {
    return { show: 'nothing' };
  }
  if (result.status === 'success') {
    return ended.shown.length > 0 ? { show: 'nothing' } : { show: 'alert', text: SUCCESS_ALERT };
  }
  const message = result.message ?? '';
  return ended.shown.includes(message) ? { show: 'nothing' } : { show: 'alert', text: `Operation failed: ${message}` };
}

/** The job progress a run starts with, before the host's first report. */
export const STARTING_PROGRESS: Readonly<ProgressState> = Object.freeze({
  current: 0,
  total: 1,
  folder: 'Initializing...',
  is_running: true,
});

/**
 * The progress label: paused, before the first item (the folder or
 * "Initializing..."), or the verb and the folder. The host reports folders
 * by their IMAP names; they show decoded, as in the folder tree.
 */
/**
 * Whether `progress` belongs to another job than the one paused at `at`: a
 * paused job neither moves to another folder nor starts its count again.
 */
export function isAnotherJob(at: ProgressState, progress: ProgressState): boolean {
  return progress.folder !== at.folder || progress.total !== at.total || progress.current < at.current;
}

export function progressLabel(tab: ExportTab, progress: ProgressState, paused: boolean): string {
  if (paused) {
    return `${tab === 'export' ? 'Export' : 'Migration'} Paused`;
  }
  const folder = decodeMailboxName(progress.folder);
  if (progress.current === 0) {
    return folder || 'Initializing...';
  }
  return `${tab === 'export' ? 'Exporting' : 'Migrating'} ${folder}`;
}

/** Tooltips of the job buttons; they follow the tab, so a Thunderbird target reads "Migration". */
export function jobButtonTitles(tab: ExportTab): { pause: string; resume: string; stop: string } {
  const kind = tab === 'export' ? 'Export' : 'Migration';
  return { pause: `Pause ${kind}`, resume: `Resume ${kind}`, stop: `Stop ${kind}` };
}

/**
 * How full a bar is, from 0 to 1; null for a record without a total (a job
 * that is still counting), which the bar shows as indeterminate.
 */
export function progressShare(current: number, total: number): number | null {
  if (total <= 0) {
    return null;
  }
  return Math.min(Math.max(current / total, 0), 1);
}

/** The account being processed in a batch, counting from 1. */
export interface BatchProgress {
  current: number;
  total: number;
  email: string;
}

/** The right-hand text of a summary row: "Success", the message, or "Failed" when the message is empty. */
export function resultText(result: RunResult): string {
  return result.status === 'success' ? 'Success' : result.message || 'Failed';
}
