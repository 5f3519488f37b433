import { describe, expect, it } from 'vitest';
import {
  cardLabel,
  defaultFormatId,
  ExportFormats,
  searchFormats,
  WRITTEN_FORMATS,
} from '../../src/catalogues/exportFormats';
import {
  DEFAULT_OPTIONS,
  isOptionShown,
  jobKind,
  optionBlock,
  outputPathProblem,
  runFilterSettings,
  splitSizeBytes,
  storedJobFilterSettings,
  type ExportOptions,
  type JobKind,
  type OptimizationKey,
} from '../../src/screens/export/options';

// Every option away from its default, so a key taken from the wrong field shows.
const OPTIONS: ExportOptions = {
  removeDuplicates: false,
  excludeAttachments: true,
  excludeEmptyFolders: false,
  deltaMigration: true,
  combineIntoSingleFile: true,
  splitPstMbox: true,
  splitSize: '2',
  splitUnit: 'GB',
  maintainFolderTree: false,
  isDateFilterEnabled: true,
  dateFrom: '2024-01-05',
  dateTo: '',
  namingConvention: 'Date_Subject',
  searchFrom: ' alice ',
  searchTo: 'bob',
  searchSubject: 'Invoice',
};

const BLOCK =
  '"removeDuplicates":false,"excludeAttachments":true,"excludeEmptyFolders":false,"namingConvention":"Date_Subject",' +
  '"isDateFilterEnabled":true,"dateFrom":"2024-01-05","dateTo":null,"searchFrom":" alice ","searchTo":"bob",' +
  '"searchSubject":"Invoice","combineIntoSingleFile":true,"splitPstMbox":true,"splitSizeBytes":2147483648,' +
  '"maintainFolderTree":false,"deltaMigration":true';

const PATHS = { outputPath: '/home/me/Desktop/Vantorel_Backup', thunderbirdPath: '/home/me/.thunderbird/p/Mail/Local Folders', targetUser: 'target@example.org' };

describe('FilterSettings', () => {
  it.each<[string, 'run' | 'stored', JobKind, string]>([
    ['run, export tab', 'run', 'export', `{${BLOCK},"sourceUser":"me@yahoo.com","targetPath":"/home/me/Desktop/Vantorel_Backup"}`],
    ['run, Thunderbird target', 'run', 'thunderbird', `{${BLOCK},"sourceUser":"me@yahoo.com","targetPath":"/home/me/.thunderbird/p/Mail/Local Folders"}`],
    ['run, other target', 'run', 'migration', `{${BLOCK},"sourceUser":"me@yahoo.com","targetUser":"target@example.org"}`],
    ['stored, export tab', 'stored', 'export', `{${BLOCK},"sourceUser":"me@yahoo.com","targetUser":null,"targetPath":"/home/me/Desktop/Vantorel_Backup"}`],
    ['stored, Thunderbird target', 'stored', 'thunderbird', `{${BLOCK},"sourceUser":"me@yahoo.com","targetUser":null,"targetPath":"/home/me/.thunderbird/p/Mail/Local Folders"}`],
    ['stored, other target', 'stored', 'migration', `{${BLOCK},"sourceUser":"me@yahoo.com","targetUser":"target@example.org","targetPath":null}`],
  ])('%s: exact keys, values and order', (_name, job, kind, json) => {
    const build = job === 'run' ? runFilterSettings : storedJobFilterSettings;
    expect(JSON.stringify(build(optionBlock(OPTIONS), kind, 'me@yahoo.com', PATHS))).toBe(json);
  });

  // The host keys a delta run's history by these: a stored job that keys
  // differently from a run of its kind copies everything again each time.
  it.each<JobKind>(['export', 'thunderbird', 'migration'])('a stored %s job keys its history as a run of that kind', (kind) => {
    const run = runFilterSettings(optionBlock(OPTIONS), kind, 'me@yahoo.com', PATHS);
    const stored = storedJobFilterSettings(optionBlock(OPTIONS), kind, 'me@yahoo.com', PATHS);
    expect([stored.sourceUser, stored.targetUser ?? null, stored.targetPath ?? null]).toEqual([run.sourceUser, run.targetUser ?? null, run.targetPath ?? null]);
  });

  it('sends the defaults of a fresh screen', () => {
    expect(optionBlock(DEFAULT_OPTIONS)).toEqual({
      removeDuplicates: true,
      excludeAttachments: false,
      excludeEmptyFolders: true,
      namingConvention: 'Subject_Date',
      isDateFilterEnabled: false,
      dateFrom: null,
      dateTo: null,
      searchFrom: '',
      searchTo: '',
      searchSubject: '',
      combineIntoSingleFile: false,
      splitPstMbox: false,
      splitSizeBytes: 524_288_000,
      maintainFolderTree: true,
      deltaMigration: false,
    });
  });

  it('tells the job kind by tab and target', () => {
    expect(jobKind('export', 'thunderbird')).toBe('export');
    expect(jobKind('migration', 'thunderbird')).toBe('thunderbird');
    expect(jobKind('migration', 'gmail')).toBe('migration');
  });
});

describe('split size in bytes', () => {
  it.each<[string, 'MB' | 'GB', number]>([
    ['', 'MB', 524_288_000],
    ['0', 'MB', 524_288_000],
    ['500', 'MB', 524_288_000],
    ['-3', 'MB', 524_288_000],
    ['-0.5', 'GB', 536_870_912_000],
    ['abc', 'GB', 536_870_912_000],
    ['2', 'GB', 2_147_483_648],
    ['1.5', 'MB', 1_572_864],
    // A fraction of a byte is dropped instead of being refused by the host.
    ['0.1', 'MB', 104_857],
    ['0.3', 'GB', 322_122_547],
  ])('%j %s gives %d', (size, unit, bytes) => {
    const result = splitSizeBytes(size, unit);
    expect(result).toBe(bytes);
    expect(Number.isInteger(result)).toBe(true);
  });
});

describe('which options show', () => {
  const cases: [OptimizationKey, 'export' | 'migration', string, boolean][] = [
    ['removeDuplicates', 'export', 'pst', true],
    ['deltaMigration', 'migration', 'pst', true],
    ['combineIntoSingleFile', 'export', 'pdf', true],
    ['combineIntoSingleFile', 'export', 'json', true],
    ['combineIntoSingleFile', 'export', 'txt', true],
    ['combineIntoSingleFile', 'export', 'pst', false],
    ['combineIntoSingleFile', 'export', 'eml', false],
    ['combineIntoSingleFile', 'migration', 'html', false],
    ['splitPstMbox', 'export', 'pst', true],
    ['splitPstMbox', 'export', 'mbox', true],
    ['splitPstMbox', 'export', 'eml', false],
    ['splitPstMbox', 'migration', 'mbox', false],
    ['maintainFolderTree', 'migration', 'eml', true],
    ['maintainFolderTree', 'export', 'eml', false],
  ];
  it.each(cases)('%s on the %s tab with %s: %s', (key, tab, format, shown) => {
    expect(isOptionShown(key, tab, format)).toBe(shown);
  });
});

describe('format grid', () => {
  const ids = (text: string) => searchFormats(text).map((format) => format.id);

  it.each<[string, string[]]>([
    ['email', ['eml', 'emlx']],
    ['ICS', ['ics']],
    ['.vc', ['vcf']],
    ['outlook', ['pst', 'msg']],
    ['xyz', []],
  ])('search %j finds %j', (text, expected) => {
    expect(ids(text)).toEqual(expected);
  });

  it('shows all sixteen in table order for an empty search', () => {
    expect(ids('')).toEqual(['pst', 'pdf', 'eml', 'emlx', 'msg', 'mbox', 'csv', 'png', 'doc', 'odt', 'ott', 'html', 'json', 'txt', 'ics', 'vcf']);
    expect(ExportFormats.map(cardLabel)).toContain('EMLX');
  });

  it('selects pst by default only when the converter writes it, else the first written format', () => {
    expect(defaultFormatId(new Set(['pst', 'eml']))).toBe('pst');
    expect(defaultFormatId(new Set(['thunderbird', 'txt', 'eml']))).toBe('eml');
    expect(defaultFormatId(new Set(['thunderbird']))).toBeNull();
    // This build's converter.
    expect(defaultFormatId()).toBe(WRITTEN_FORMATS.has('pst') ? 'pst' : ExportFormats.find((f) => WRITTEN_FORMATS.has(f.id))!.id);
  });
});

describe('output path check', () => {
  it.each<[string, string | null]>([
    ['', 'Please choose an output folder first.'],
    ['   ', 'Please choose an output folder first.'],
    ['/home/me/Desktop/Vantorel_Backup', null],
    // Relative paths would land under whatever folder the app was started from.
    ['relbackup', 'The output folder "relbackup" is not a full path. Please choose a folder that starts with "/".'],
    ['~/Backup', 'The output folder "~/Backup" is not a full path. Please choose a folder that starts with "/".'],
    [' /home/me/Backup', 'The output folder " /home/me/Backup" is not a full path. Please choose a folder that starts with "/".'],
  ])('%j -> %j', (path, problem) => {
    expect(outputPathProblem(path)).toBe(problem);
  });
});
