// Scheduling from the export screen: the cron expression and the summary
// the dialog's fields make, the stored job built from the screen's state,
// and the schedule action's alerts.

import { describe, expect, it } from 'vitest';
import { DEFAULT_OPTIONS, optionBlock, type ExportOptions } from '../../src/screens/export/options';
import {
  cronExpression,
  DEFAULT_SCHEDULE_FIELDS,
  ordinalSuffix,
  scheduleSummary,
  type ScheduleFields,
} from '../../src/model/schedule';
import { buildScheduledJob, type ScheduleInput } from '../../src/screens/export/scheduledJob';
import { scheduleJob } from '../../src/screens/export/scheduleHost';
import type { ConnectionRecord, ScheduledJob } from '../../src/services/records';

const fields = (patch: Partial<ScheduleFields>): ScheduleFields => ({ ...DEFAULT_SCHEDULE_FIELDS, ...patch });

describe('cron expression', () => {
  it.each<[string, Partial<ScheduleFields>, string]>([
    ['daily at midnight', { frequency: 'Daily', time: '00:00' }, '0 0 0 * * *'],
    ['daily at 09:05, no leading zeros', { frequency: 'Daily', time: '09:05' }, '0 5 9 * * *'],
    ['daily a minute before midnight', { frequency: 'Daily', time: '23:59' }, '0 59 23 * * *'],
    ['daily at noon', { frequency: 'Daily', time: '12:00' }, '0 0 12 * * *'],
    ['daily a minute after noon', { frequency: 'Daily', time: '12:01' }, '0 1 12 * * *'],
    ['weekly on Monday at 23:30', { frequency: 'Weekly', time: '23:30', weekday: '1' }, '0 30 23 * * 1'],
    ['weekly on Sunday at 07:00', { frequency: 'Weekly', time: '07:00', weekday: '0' }, '0 0 7 * * 0'],
    ['weekly on Saturday at 00:10', { frequency: 'Weekly', time: '00:10', weekday: '6' }, '0 10 0 * * 6'],
    ['monthly on day 15 at 00:00', { frequency: 'Monthly', time: '00:00', day: '15' }, '0 0 0 15 * *'],
    ['monthly on day 31 at 11:59', { frequency: 'Monthly', time: '11:59', day: '31' }, '0 59 11 31 * *'],
    ['monthly: a leading zero goes', { frequency: 'Monthly', time: '01:02', day: '07' }, '0 2 1 7 * *'],
    ['custom: as typed, spaces included', { frequency: 'Custom', custom: ' */5  * * * * * ' }, ' */5  * * * * * '],
    ['custom: seven fields (a year)', { frequency: 'Custom', custom: '0 0 9 * * 1 2027' }, '0 0 9 * * 1 2027'],
    ['custom: the fields themselves are the host\'s to judge', { frequency: 'Custom', custom: 'a b c d e f' }, 'a b c d e f'],
    ['custom: a cleared time does not matter', { frequency: 'Custom', time: '', custom: '0 0 1 * * *' }, '0 0 1 * * *'],
  ])('%s', (_name, patch, cron) => {
    expect(cronExpression(fields(patch))).toEqual({ cron });
  });

  it('takes every weekday value of the list as its cron day', () => {
    for (const weekday of ['0', '1', '2', '3', '4', '5', '6']) {
      expect(cronExpression(fields({ frequency: 'Weekly', time: '06:45', weekday }))).toEqual({ cron: `0 45 6 * * ${weekday}` });
    }
  });

  it.each(['Daily', 'Weekly', 'Monthly'] as const)('%s with a cleared time refuses instead of sending a half expression', (frequency) => {
    expect(cronExpression(fields({ frequency, time: '' }))).toEqual({ error: 'Please choose a time.', field: 'time' });
  });

  // What the host would refuse after storing: said at the field instead.
  it.each<[string, Partial<ScheduleFields>, { error: string; field: string }]>([
    ...['0', '32', '45', '-1', '1.5', '', 'x'].map(
      (day): [string, Partial<ScheduleFields>, { error: string; field: string }] => [
        `monthly on day ${JSON.stringify(day)}`,
        { frequency: 'Monthly', day },
        { error: 'Please choose a day of the month from 1 to 31.', field: 'day' },
      ],
    ),
    [
      'custom with two words',
      { frequency: 'Custom', custom: 'every day' },
      { error: 'A cron expression has six fields (second minute hour day month weekday); "every day" has 2.', field: 'custom' },
    ],
    [
      'custom with five fields',
      { frequency: 'Custom', custom: '0 9 * * 1' },
      { error: 'A cron expression has six fields (second minute hour day month weekday); "0 9 * * 1" has 5.', field: 'custom' },
    ],
    ['custom left empty', { frequency: 'Custom', custom: '  ' }, { error: 'A cron expression has six fields (second minute hour day month weekday); it is empty.', field: 'custom' }],
  ])('refuses %s at its field', (_name, patch, refusal) => {
    expect(cronExpression(fields(patch))).toEqual(refusal);
  });
});

describe('summary sentence', () => {
  const sentence = (patch: Partial<ScheduleFields>) => scheduleSummary(fields(patch)).join('');

  it('reads frequency, time, weekday or day and the custom expression', () => {
    expect(scheduleSummary(DEFAULT_SCHEDULE_FIELDS)).toEqual(['Task will run ', 'daily', ' at 00:00.']);
    expect(sentence({ frequency: 'Weekly', time: '23:30', weekday: '1' })).toBe('Task will run weekly at 23:30 on Monday.');
    expect(sentence({ frequency: 'Weekly', weekday: '0' })).toBe('Task will run weekly at 00:00 on Sunday.');
    expect(sentence({ frequency: 'Monthly', day: '22' })).toBe('Task will run monthly at 00:00 on the 22nd of the month.');
    expect(sentence({ frequency: 'Custom', custom: '0 0 10 * * *' })).toBe('Task will run custom based on cron: 0 0 10 * * *.');
  });

  it('gives each day its English ordinal, and "th" to a field without a number', () => {
    const days = ['1', '2', '3', '4', '11', '12', '13', '21', '22', '23', '31', '', 'x'];
    expect(days.map((day) => day + ordinalSuffix(day))).toEqual([
      '1st', '2nd', '3rd', '4th', '11th', '12th', '13th', '21st', '22nd', '23rd', '31st', 'th', 'xth',
    ]);
  });
});

const SOURCE: ConnectionRecord = {
  server: 'imap.mail.yahoo.com',
  port: 993,
  user: 'ann@yahoo.com',
  pass: 'ann-pass',
  useSsl: true,
  tenantId: null,
  clientId: null,
  clientSecret: null,
};
const TARGET: ConnectionRecord = { ...SOURCE, server: 'imap.gmail.com', user: 'ann@gmail.com', pass: 'target-pass', refreshToken: 'R-1' };
const OPTIONS: ExportOptions = { ...DEFAULT_OPTIONS, excludeAttachments: true, searchSubject: 'Invoice' };
const INPUT: ScheduleInput = {
  sourceCredentials: SOURCE,
  selectedFolders: ['INBOX', 'Archive/2024'],
  tab: 'export',
  formatId: 'mbox',
  outputPath: '/home/ann/Desktop/Vantorel_Backup',
  options: OPTIONS,
  targetId: 'gmail',
  targetSignIn: TARGET,
  thunderbirdPath: '/home/ann/.thunderbird/x.default/Mail/Local Folders',
  destination: ' Vantorel_Migration ',
  datesProblem: null,
};
const NOW = 1_760_000_000_123;
const WEEKLY = { frequency: 'Weekly' as const, cron: '0 30 23 * * 1' };

function built(input: Partial<ScheduleInput>): ScheduledJob {
  const result = buildScheduledJob({ ...INPUT, ...input }, WEEKLY, NOW);
  if ('error' in result) {
    throw new Error(result.error);
  }
  return result.job;
}

describe('stored job', () => {
  // The option block itself is the export screen's (export-options.test.ts).
  const FILTER_BLOCK = optionBlock(OPTIONS);
  const SOURCE_CONFIG = { server: 'imap.mail.yahoo.com', port: 993, user: 'ann@yahoo.com', pass: 'ann-pass', useSsl: true, tenantId: null, clientId: null, clientSecret: null };

  it.each<[string, Partial<ScheduleInput>, Record<string, unknown>]>([
    [
      'export tab',
      {},
      {
        target_config: null,
        filters: { ...FILTER_BLOCK, sourceUser: 'ann@yahoo.com', targetUser: null, targetPath: '/home/ann/Desktop/Vantorel_Backup' },
        format: 'mbox',
        output_path: '/home/ann/Desktop/Vantorel_Backup',
        is_export: true,
      },
    ],
    [
      'Thunderbird target',
      { tab: 'migration', targetId: 'thunderbird', targetSignIn: null },
      {
        target_config: null,
        // The profile path, as the immediate run keys its delta history.
        filters: { ...FILTER_BLOCK, sourceUser: 'ann@yahoo.com', targetUser: null, targetPath: '/home/ann/.thunderbird/x.default/Mail/Local Folders' },
        format: 'thunderbird',
        output_path: '/home/ann/.thunderbird/x.default/Mail/Local Folders',
        is_export: true,
      },
    ],
    [
      'migration to another account',
      { tab: 'migration' },
      {
        target_config: { ...SOURCE_CONFIG, server: 'imap.gmail.com', user: 'ann@gmail.com', pass: 'target-pass', refreshToken: 'R-1' },
        filters: { ...FILTER_BLOCK, sourceUser: 'ann@yahoo.com', targetUser: 'ann@gmail.com', targetPath: null },
        // A migration still carries the export tab's format and path.
        format: 'mbox',
        output_path: '/home/ann/Desktop/Vantorel_Backup',
        is_export: false,
      },
    ],
  ])('%s: keys in the host order, with the values of its kind', (_name, input, kindValues) => {
    const job = built(input);
    const expected = {
      id: 'ann@yahoo.com_1760000000123',
      cron_expression: '0 30 23 * * 1',
      frequency: 'Weekly',
      source_config: SOURCE_CONFIG,
      target_config: kindValues.target_config,
      folders: ['INBOX', 'Archive/2024'],
      filters: kindValues.filters,
      format: kindValues.format,
      output_path: kindValues.output_path,
      target_label: 'Vantorel_Migration',
      is_export: kindValues.is_export,
    };
    // Order matters as well as the values: compare the JSON texts.
    expect(JSON.stringify(job)).toBe(JSON.stringify(expected));
    expect(Object.keys(job.filters).slice(-3)).toEqual(['sourceUser', 'targetUser', 'targetPath']);
    expect(job).not.toHaveProperty('last_run');
    expect(job).not.toHaveProperty('last_status');
  });

  it('keeps a record key that is null and leaves out one the record lacks', () => {
    const oauth: ConnectionRecord = { ...SOURCE, tenantId: 't-1', clientId: 'c-1', clientSecret: null, refreshToken: null };
    expect(Object.entries(built({ sourceCredentials: oauth }).source_config).slice(5)).toEqual([
      ['tenantId', 't-1'],
      ['clientId', 'c-1'],
      ['clientSecret', null],
      ['refreshToken', null],
    ]);
    expect(Object.keys(built({}).source_config)).not.toContain('refreshToken');
  });

  it('is a snapshot: later changes of the screen state do not reach it', () => {
    const folders = ['INBOX'];
    const job = built({ selectedFolders: folders });
    folders.push('Sent');
    expect(job.folders).toEqual(['INBOX']);
  });

  it.each<[string, Partial<ScheduleInput>, string]>([
    ['a Thunderbird job without a profile', { tab: 'migration', targetId: 'thunderbird', thunderbirdPath: '' }, 'Please detect or select a Thunderbird profile path first.'],
    ['a migration without the target sign-in', { tab: 'migration', targetSignIn: null }, 'Please login to the target account first'],
    ['an export without an output folder', { outputPath: '  ' }, 'Please choose an output folder first.'],
    ['an export in a build that writes no format', { formatId: null }, 'Please choose an output format first.'],
    ['an export into a relative folder', { outputPath: 'relbackup' }, 'The output folder "relbackup" is not a full path. Please choose a folder that starts with "/".'],
    ['a job whose date field holds no date', { datesProblem: 'FROM date: 15/01/2025 is not a date (MM/DD/YYYY).' }, 'FROM date: 15/01/2025 is not a date (MM/DD/YYYY).'],
  ])('refuses %s', (_name, input, error) => {
    expect(buildScheduledJob({ ...INPUT, ...input }, WEEKLY, NOW)).toEqual({ error });
  });
});

describe('schedule action', () => {
  function harness(answer: () => Promise<null>) {
    const alerts: string[] = [];
    const sent: ScheduledJob[] = [];
    const deps = {
      addJob: (job: ScheduledJob) => {
        sent.push(job);
        return answer();
      },
      alert: (message: string) => alerts.push(message),
      now: () => NOW,
    };
    return { alerts, sent, deps };
  }

  it('stores the job and says so with the frequency', async () => {
    const { alerts, sent, deps } = harness(() => Promise.resolve(null));
    await scheduleJob('single', INPUT, { frequency: 'Custom', cron: '*/5 * * * * *' }, deps);
    expect(sent.map((job) => [job.frequency, job.cron_expression])).toEqual([['Custom', '*/5 * * * * *']]);
    expect(alerts).toEqual(['Migration scheduled successfully! (Custom)']);
  });

  it("shows the host's refusal after \"Failed to schedule: \"", async () => {
    const { alerts, deps } = harness(() => Promise.reject(new Error("The schedule 'a b c d e f' is not a valid cron expression.")));
    await scheduleJob('single', INPUT, WEEKLY, deps);
    expect(alerts).toEqual(["Failed to schedule: The schedule 'a b c d e f' is not a valid cron expression."]);
  });

  it('refuses batch mode and a job the screen cannot build, sending nothing', async () => {
    const { alerts, sent, deps } = harness(() => Promise.resolve(null));
    await scheduleJob('batch', INPUT, WEEKLY, deps);
    await scheduleJob('single', { ...INPUT, tab: 'migration', targetId: 'thunderbird', thunderbirdPath: '' }, WEEKLY, deps);
    expect(sent).toEqual([]);
    expect(alerts).toEqual([
      'Scheduling is currently only supported for single account mode.',
      'Failed to schedule: Please detect or select a Thunderbird profile path first.',
    ]);
  });
});
