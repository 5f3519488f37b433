// The export screen's options and how they become the `FilterSettings` of a
// run or of a stored job. Everything here is a pure function of the screen's
// state, so the runner and the schedule dialog assemble the same record.

import type { FilterSettings } from '../../services/records';

export type ExportTab = 'export' | 'migration';

/** What a job does with the mail: files, a Thunderbird profile, or another account. */
export type JobKind = 'export' | 'thunderbird' | 'migration';

export type SplitUnit = 'MB' | 'GB';

export interface NamingConvention {
  value: string;
  label: string;
}

export const NAMING_CONVENTIONS: readonly NamingConvention[] = [
  { value: 'Original', label: 'Original Name' },
  { value: 'Subject_Date', label: 'Subject + Date' },
  { value: 'From_Subject_Date', label: 'From + Subject + Date' },
  { value: 'Date_Subject', label: 'YYYY-MM-DD + Subject' },
];

/** The options as the screen holds them. */
export interface ExportOptions {
  removeDuplicates: boolean;
  excludeAttachments: boolean;
  excludeEmptyFolders: boolean;
  deltaMigration: boolean;
  combineIntoSingleFile: boolean;
  splitPstMbox: boolean;
  /** The split size field's text. */
  splitSize: string;
  splitUnit: SplitUnit;
  maintainFolderTree: boolean;
  isDateFilterEnabled: boolean;
  /** Bounds as "YYYY-MM-DD", empty when unset. */
  dateFrom: string;
  dateTo: string;
  namingConvention: string;
  searchFrom: string;
  searchTo: string;
  searchSubject: string;
}

export const DEFAULT_OPTIONS: Readonly<ExportOptions> = Object.freeze({
  removeDuplicates: true,
  excludeAttachments: false,
  excludeEmptyFolders: true,
  deltaMigration: false,
  combineIntoSingleFile: false,
  splitPstMbox: false,
  splitSize: '500',
  splitUnit: 'MB',
  maintainFolderTree: true,
  isDateFilterEnabled: false,
  dateFrom: '',
  dateTo: '',
  namingConvention: 'Subject_Date',
  searchFrom: '',
  searchTo: '',
  searchSubject: '',
});

const SINGLE_FILE_FORMATS = new Set(['pdf', 'doc', 'odt', 'ott', 'json', 'html', 'txt']);
const SPLIT_FORMATS = new Set(['pst', 'mbox']);

/** The checkboxes of the "Optimization" card, in order, with when each shows. */
export type OptimizationKey =
  | 'removeDuplicates'
  | 'excludeAttachments'
  | 'excludeEmptyFolders'
  | 'deltaMigration'
  | 'combineIntoSingleFile'
  | 'splitPstMbox'
  | 'maintainFolderTree';

export const OPTIMIZATION_OPTIONS: readonly { key: OptimizationKey; label: string }[] = [
  { key: 'removeDuplicates', label: 'Remove Duplicates' },
  { key: 'excludeAttachments', label: 'Exclude Attachments' },
  { key: 'excludeEmptyFolders', label: 'Exclude Empty Folders' },
  { key: 'deltaMigration', label: 'Delta Migration' },
  { key: 'combineIntoSingleFile', label: 'Save in Single File' },
  { key: 'splitPstMbox', label: 'Split PST/MBOX Size' },
  { key: 'maintainFolderTree', label: 'Maintain Folder Tree' },
];

/** Whether an option shows for the tab and format. A hidden option keeps its value and is still sent. */
export function isOptionShown(key: OptimizationKey, tab: ExportTab, format: string): boolean {
  switch (key) {
    case 'combineIntoSingleFile':
      return tab === 'export' && SINGLE_FILE_FORMATS.has(format);
    case 'splitPstMbox':
      return tab === 'export' && SPLIT_FORMATS.has(format);
    case 'maintainFolderTree':
      return tab === 'migration';
    default:
      return true;
  }
}

const UNIT_BYTES: Record<SplitUnit, number> = { MB: 1_048_576, GB: 1_073_741_824 };
const DEFAULT_SPLIT_SIZE = 500;

/**
 * The split size in whole bytes. A field without a usable number, or with
 * 0 or less, stands for 500; a fraction of a byte is dropped (the host takes
 * only whole bytes), so 0.1 MB gives 104,857.
 */
export function splitSizeBytes(size: string, unit: SplitUnit): number {
  const number = Number.parseFloat(size);
  const amount = Number.isFinite(number) && number > 0 ? number : DEFAULT_SPLIT_SIZE;
  return Math.floor(amount * UNIT_BYTES[unit]);
}

/** The part of `FilterSettings` every job of a run shares, in the host's key order. */
export type OptionBlock = Omit<FilterSettings, 'sourceUser' | 'targetUser' | 'targetPath'>;

export function optionBlock(options: ExportOptions): OptionBlock {
  return {
    removeDuplicates: options.removeDuplicates,
    excludeAttachments: options.excludeAttachments,
    excludeEmptyFolders: options.excludeEmptyFolders,
    namingConvention: options.namingConvention,
    isDateFilterEnabled: options.isDateFilterEnabled,
    dateFrom: options.dateFrom === '' ? null : options.dateFrom,
    dateTo: options.dateTo === '' ? null : options.dateTo,
    searchFrom: options.searchFrom,
    searchTo: options.searchTo,
    searchSubject: options.searchSubject,
    combineIntoSingleFile: options.combineIntoSingleFile,
    splitPstMbox: options.splitPstMbox,
    splitSizeBytes: splitSizeBytes(options.splitSize, options.splitUnit),
    maintainFolderTree: options.maintainFolderTree,
    deltaMigration: options.deltaMigration,
  };
}

/** The kind of job the screen's tab and target make. */
export function jobKind(tab: ExportTab, targetId: string): JobKind {
  if (tab === 'export') {
    return 'export';
  }
  return targetId === 'thunderbird' ? 'thunderbird' : 'migration';
}

export interface JobPaths {
  /** The export tab's output path. */
  outputPath: string;
  /** The Thunderbird target's profile path. */
  thunderbirdPath: string;
  /** `user` of the target's sign-in (`resultData`), for a migration. */
  targetUser: string | null;
}

/**
 * `FilterSettings` for one account of a run: the option block, then the
 * account keys the host keys its delta history by; keys that do not apply
 * to the job's kind are left out.
 */
export function runFilterSettings(block: OptionBlock, kind: JobKind, sourceUser: string, paths: JobPaths): FilterSettings {
  switch (kind) {
    case 'export':
      return { ...block, sourceUser, targetPath: paths.outputPath };
    case 'thunderbird':
      return { ...block, sourceUser, targetPath: paths.thunderbirdPath };
    case 'migration':
      return { ...block, sourceUser, targetUser: paths.targetUser };
  }
}

/**
 * `FilterSettings` of a stored job: the same option block, the account keys
 * always present and holding what a run of the same kind sends, so a
 * scheduled delta run finds the history an immediate run left.
 */
export function storedJobFilterSettings(block: OptionBlock, kind: JobKind, sourceUser: string, paths: JobPaths): FilterSettings {
  const run = runFilterSettings(block, kind, sourceUser, paths);
  return { ...block, sourceUser, targetUser: run.targetUser ?? null, targetPath: run.targetPath ?? null };
}

/** Shown in the output path field until the Desktop folder is known; never a value. */
export const OUTPUT_PATH_PLACEHOLDER = 'C:\\Users\\Downloads\\Vantorel_Backup';
export const OUTPUT_FOLDER_NAME = 'Vantorel_Backup';

const NO_OUTPUT_FOLDER = 'Please choose an output folder first.';

/**
 * The check of an export's output path before a run: the error text, or
 * null when the path can be used. An empty or relative path would have the
 * converter write under whatever folder the app was started from.
 */
export function outputPathProblem(outputPath: string): string | null {
  if (outputPath.trim() === '') {
    return NO_OUTPUT_FOLDER;
  }
  return outputPath.startsWith('/') ? null : `The output folder "${outputPath}" is not a full path. Please choose a folder that starts with "/".`;
}
