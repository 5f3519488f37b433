import { describe, expect, it } from 'vitest';
import type { ConnectionRecord } from '../../src/services/records';
import { DEFAULT_OPTIONS, optionBlock } from '../../src/screens/export/options';
import {
  accountJob,
  isAnotherJob,
  jobButtonTitles,
  progressLabel,
  progressShare,
  resultText,
  runAccounts,
  runOutcome,
  type RunInputs,
  type RunResult,
  type RunSettings,
} from '../../src/screens/export/runner';

const ann: ConnectionRecord = {
  server: 'imap.mail.yahoo.com',
  port: 993,
  user: 'ann@yahoo.com',
  pass: 'ann-pass',
  useSsl: true,
  tenantId: null,
  clientId: null,
  clientSecret: null,
};
// A CSV row: no refresh token, and no optional keys at all.
const bob = { server: 'mail.example.org', port: 143, user: 'bob@example.org', pass: 'bob-pass', useSsl: false } as ConnectionRecord;
const target: ConnectionRecord = {
  server: 'imap.gmail.com',
  port: 993,
  user: 'me@gmail.com',
  pass: 'ya29.token',
  useSsl: true,
  tenantId: 'google',
  clientId: 'google-client',
  clientSecret: 'google-secret',
  refreshToken: '1//refresh',
};

const single: RunInputs = { backupMode: 'single', sourceCredentials: ann, selectedFolders: ['INBOX', 'Work/2024'], batchAccounts: [] };
const batch: RunInputs = {
  backupMode: 'batch',
  sourceCredentials: ann,
  selectedFolders: ['ignored'],
  batchAccounts: [
    {
      provider: 'yahoo',
      credentials: ann,
      email: 'ann@yahoo.com',
      folders: [
        { id: 'INBOX', name: 'INBOX', count: 3, delimiter: '/', isSelected: true },
        { id: 'Spam', name: 'Spam', count: 1, delimiter: '/' },
        { id: 'Work/2024', name: 'Work/2024', count: 2, delimiter: '/', isSelected: true },
      ],
    },
    { provider: 'imap', credentials: bob, email: '', folders: [] },
  ],
};

const block = optionBlock(DEFAULT_OPTIONS);
const settings = (patch: Partial<RunSettings>): RunSettings => ({
  tab: 'export',
  targetId: 'gmail',
  target: { isAuthenticated: false, resultData: null, thunderbirdPath: '' },
  format: 'eml',
  outputPath: '/home/ann/Desktop/Vantorel_Backup',
  destination: '  Archive 2024 ',
  block,
  datesProblem: null,
  ...patch,
});

const ANN_SOURCE = {
  sourceServer: 'imap.mail.yahoo.com',
  sourcePort: 993,
  sourceUser: 'ann@yahoo.com',
  sourcePass: 'ann-pass',
  sourceSsl: true,
  sourceTenantId: null,
  sourceClientId: null,
  sourceClientSecret: null,
};

describe('the accounts of a run', () => {
  it('takes the signed-in account with the selected folders, or the queue with each one\'s marked folders', () => {
    expect(runAccounts(single)).toEqual([{ address: 'ann@yahoo.com', credentials: ann, folders: ['INBOX', 'Work/2024'] }]);
    expect(runAccounts(batch)).toEqual([
      { address: 'ann@yahoo.com', credentials: ann, folders: ['INBOX', 'Work/2024'] },
      // An imported account: no folders listed, so every folder; its address is its user.
      { address: 'bob@example.org', credentials: bob, folders: [] },
    ]);
    expect(runAccounts({ ...single, sourceCredentials: null })).toEqual([]);
    expect(runAccounts({ ...batch, batchAccounts: [] })).toEqual([]);
  });
});

describe('the command of one account', () => {
  const [annRun, bobRun] = runAccounts(batch);
  const signedIn = { isAuthenticated: true, resultData: target, thunderbirdPath: '' };

  it.each<[string, RunSettings, typeof annRun, unknown]>([
    [
      'export to a format',
      settings({}),
      annRun,
      {
        command: 'run_export',
        args: {
          ...ANN_SOURCE,
          folders: ['INBOX', 'Work/2024'],
          format: 'eml',
          outputPath: '/home/ann/Desktop/Vantorel_Backup',
          filters: { ...block, sourceUser: 'ann@yahoo.com', targetPath: '/home/ann/Desktop/Vantorel_Backup' },
        },
      },
    ],
    [
      'export from the export tab whatever target the migration tab holds',
      settings({ targetId: 'thunderbird', target: { isAuthenticated: true, resultData: null, thunderbirdPath: '/tb/Mail/Local Folders' } }),
      annRun,
      { command: 'run_export', args: expect.objectContaining({ format: 'eml', outputPath: '/home/ann/Desktop/Vantorel_Backup' }) },
    ],
    [
      'Thunderbird target, an imported account lacking the optional keys',
      settings({ tab: 'migration', targetId: 'thunderbird', target: { isAuthenticated: true, resultData: null, thunderbirdPath: '/tb/Mail/Local Folders' } }),
      bobRun,
      {
        command: 'run_export',
        args: {
          sourceServer: 'mail.example.org',
          sourcePort: 143,
          sourceUser: 'bob@example.org',
          sourcePass: 'bob-pass',
          sourceSsl: false,
          folders: [],
          format: 'thunderbird',
          outputPath: '/tb/Mail/Local Folders',
          filters: { ...block, sourceUser: 'bob@example.org', targetPath: '/tb/Mail/Local Folders' },
        },
      },
    ],
    [
      'migration with a browser-signed-in target: its refresh token goes along, the label trimmed',
      settings({ tab: 'migration', target: signedIn }),
      annRun,
      {
        command: 'run_migration',
        args: {
          ...ANN_SOURCE,
          targetServer: 'imap.gmail.com',
          targetPort: 993,
          targetUser: 'me@gmail.com',
          targetPass: 'ya29.token',
          targetSsl: true,
          targetTenantId: 'google',
          targetClientId: 'google-client',
          targetClientSecret: 'google-secret',
          targetRefreshToken: '1//refresh',
          folders: ['INBOX', 'Work/2024'],
          targetLabel: 'Archive 2024',
          filters: { ...block, sourceUser: 'ann@yahoo.com', targetUser: 'me@gmail.com' },
        },
      },
    ],
    ['migration before the target is signed in', settings({ tab: 'migration' }), annRun, { command: null, refusal: 'Error: Please login to the target account first' }],
    [
      'migration with the flag but no sign-in record',
      settings({ tab: 'migration', target: { ...signedIn, resultData: null } }),
      annRun,
      { command: null, refusal: 'Error: Please login to the target account first' },
    ],
    [
      'Thunderbird without a profile',
      settings({ tab: 'migration', targetId: 'thunderbird' }),
      annRun,
      { command: null, refusal: 'Error: Please detect or select a Thunderbird profile path first.' },
    ],
    ['export without an output folder', settings({ outputPath: '  ' }), annRun, { command: null, refusal: 'Error: Please choose an output folder first.' }],
    [
      'export into a relative folder',
      settings({ outputPath: 'relbackup' }),
      annRun,
      { command: null, refusal: 'Error: The output folder "relbackup" is not a full path. Please choose a folder that starts with "/".' },
    ],
    // Without its bound the run would take the whole folder.
    ...(['export', 'migration'] as const).map((tab): [string, RunSettings, typeof annRun, unknown] => [
      `${tab} with a date field that holds no date`,
      settings({ tab, target: signedIn, datesProblem: 'FROM date: 15/01/2025 is not a date (MM/DD/YYYY).' }),
      annRun,
      { command: null, refusal: 'Error: FROM date: 15/01/2025 is not a date (MM/DD/YYYY).' },
    ]),
  ])('%s', (_name, runSettings, account, expected) => {
    expect(accountJob(account, runSettings)).toEqual(expected);
  });

  it('sends the keys in the host\'s order', () => {
    const job = accountJob(annRun, settings({ tab: 'migration', target: signedIn }));
    expect(job.command && Object.keys(job.args).slice(0, 18)).toEqual([
      ...Object.keys(ANN_SOURCE),
      'targetServer',
      'targetPort',
      'targetUser',
      'targetPass',
      'targetSsl',
      'targetTenantId',
      'targetClientId',
      'targetClientSecret',
      'targetRefreshToken',
      'folders',
    ]);
  });
});

describe('the end of a run', () => {
  const ok = (email: string): RunResult => ({ email, status: 'success' });
  const failed = (email: string, message: string): RunResult => ({ email, status: 'error', message });
  const normal = { stopped: false, shown: [] };
  const afterWarning = { stopped: false, shown: ['Warning: skipped a message'] };

  it.each<[string, Parameters<typeof runOutcome>, ReturnType<typeof runOutcome>]>([
    ['one account, success', ['single', [ok('a')], normal], { show: 'alert', text: 'Operation completed successfully!' }],
    [
      'one account, the host refuses: its text unchanged',
      ['single', [failed('a', 'Login failed: NO [AUTHENTICATIONFAILED]')], normal],
      { show: 'alert', text: 'Operation failed: Login failed: NO [AUTHENTICATIONFAILED]' },
    ],
    ['one account, a converter error was shown', ['single', [ok('a')], afterWarning], { show: 'nothing' }],
    [
      'one account failed after a converter warning: the failure is still said',
      ['single', [failed('a', 'Failed to connect to 127.0.0.1:1')], afterWarning],
      { show: 'alert', text: 'Operation failed: Failed to connect to 127.0.0.1:1' },
    ],
    ['one account failed with the text already shown', ['single', [failed('a', 'Warning: skipped a message')], afterWarning], { show: 'nothing' }],
    ['one account stopped', ['single', [ok('a')], { stopped: true, shown: [] }], { show: 'nothing' }],
    [
      'a batch lists every account, also after a converter error',
      ['batch', [ok('a'), failed('b', 'Login failed'), ok('c')], afterWarning],
      { show: 'summary', results: [ok('a'), failed('b', 'Login failed'), ok('c')] },
    ],
    ['a stopped batch shows no summary', ['batch', [ok('a'), ok('b')], { stopped: true, shown: [] }], { show: 'nothing' }],
  ])('%s', (_name, args, expected) => {
    expect(runOutcome(...args)).toEqual(expected);
  });

  it('writes "Success", the message, or "Failed" for an empty message', () => {
    expect([ok('a'), failed('b', 'Login failed: bad'), failed('c', '')].map(resultText)).toEqual(['Success', 'Login failed: bad', 'Failed']);
  });
});

describe('the progress display', () => {
  const at = (current: number, folder: string) => ({ current, total: 10, folder, is_running: true });

  it.each([
    ['export', false, at(0, ''), 'Initializing...', 'Pause Export'],
    ['export', false, at(0, 'Initializing...'), 'Initializing...', 'Pause Export'],
    ['export', false, at(0, 'INBOX'), 'INBOX', 'Pause Export'],
    ['export', false, at(3, 'INBOX'), 'Exporting INBOX', 'Pause Export'],
    ['export', true, at(3, 'INBOX'), 'Export Paused', 'Pause Export'],
    ['migration', false, at(3, 'Work/2024'), 'Migrating Work/2024', 'Pause Migration'],
    // IMAP names show decoded, as in the folder tree.
    ['export', false, at(3, '&BBAEQARFBDgEMg-'), 'Exporting Архив', 'Pause Export'],
    ['migration', false, at(3, 'Entw&APw-rfe'), 'Migrating Entwürfe', 'Pause Migration'],
    ['export', false, at(0, 'Entw&APw-rfe'), 'Entwürfe', 'Pause Export'],
    ['migration', true, at(0, ''), 'Migration Paused', 'Pause Migration'],
  ] as const)('%s tab, paused %s, %o: "%s"', (tab, paused, progress, label, pauseTitle) => {
    expect(progressLabel(tab, progress, paused)).toBe(label);
    expect(jobButtonTitles(tab).pause).toBe(pauseTitle);
  });

  it('titles Resume and Stop by the tab', () => {
    expect(jobButtonTitles('export')).toEqual({ pause: 'Pause Export', resume: 'Resume Export', stop: 'Stop Export' });
    expect(jobButtonTitles('migration')).toEqual({ pause: 'Pause Migration', resume: 'Resume Migration', stop: 'Stop Migration' });
  });

  it.each([
    [0, 1, 0],
    [1, 3, 1 / 3],
    [10, 10, 1],
    [12, 10, 1],
    [0, 0, null],
    [5, 0, null],
  ])('%i of %i fills %s', (current, total, share) => {
    expect(progressShare(current, total)).toBe(share);
  });
});

describe('the job a paused mark belongs to', () => {
  const at = { current: 40, total: 100, folder: 'INBOX', is_running: true };
  it.each([
    ['the same job, further on', { ...at, current: 41 }, false],
    ['the same job, where it paused', at, false],
    ['another folder', { ...at, folder: 'Sent' }, true],
    ['another total', { ...at, total: 120 }, true],
    ['a count started again', { ...at, current: 3 }, true],
  ])('%s', (_, progress, another) => {
    expect(isAnotherJob(at, progress)).toBe(another);
  });
});
