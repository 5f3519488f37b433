// The host's answers and event payloads are checked where they enter: an
// answer of another shape rejects the command with one text, a payload of
// another shape is dropped with that text on the console.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { createCommands, type HostCommandClient } from '../../src/services/commands';
import { subscribe, type HostEventName, type Listen } from '../../src/services/events';
import type { ConnectionRecord, EmailPreview, ScheduledJob } from '../../src/services/records';

const account: ConnectionRecord = {
  server: 'imap.example.org',
  port: 993,
  user: 'ann@example.org',
  pass: 'pw',
  useSsl: true,
  tenantId: null,
  clientId: null,
  clientSecret: null,
};

const row = (id: string): EmailPreview => ({
  id,
  from: 'Ann <ann@example.org>',
  subject: `Message ${id}`,
  date: 'Tue, 14 Jan 2025 10:22:33 +0000',
  size: '2.0 KB',
});

const job: ScheduledJob = {
  id: 'job-1',
  cron_expression: '0 0 3 * * *',
  frequency: 'Daily',
  source_config: account,
  target_config: null,
  folders: ['INBOX'],
  filters: {} as ScheduledJob['filters'],
  format: 'eml',
  output_path: '/home/ann/Backups',
  target_label: '',
  is_export: true,
  last_run: null,
  last_status: null,
};

// A command client whose host answers `answer` to every command.
const answering = (answer: unknown): HostCommandClient => createCommands(() => Promise.resolve(answer));

// The answer as the error text shows it: its JSON, cut after 200 characters.
const shown = (answer: unknown) => {
  const text = JSON.stringify(answer);
  return text.length > 200 ? `${text.slice(0, 200)}...` : text;
};

type Call = [command: string, run: (client: HostCommandClient) => Promise<unknown>];

const folderCommands: Call[] = [['login_imap', (c) => c.loginImap(account)]];
const pageCommands: Call[] = [['fetch_emails', (c) => c.fetchEmails(account, 'INBOX', 0, 50)]];
const textCommands: Call[] = [
  ['get_attachment_preview', (c) => c.getAttachmentPreview(account, 'INBOX', '1', 'a.txt')],
  ['download_attachment', (c) => c.downloadAttachment(account, 'INBOX', '1', 'a.txt')],
  ['detect_thunderbird_path', (c) => c.detectThunderbirdPath()],
];
const doneCommands: Call[] = [
  ['run_export', (c) => c.runExport({} as never)],
  ['stop_migration', (c) => c.stopMigration()],
  ['add_scheduled_job', (c) => c.addScheduledJob(job)],
  ['exit_app', (c) => c.exitApp()],
];

describe('command answers', () => {
  // Per command family: answers taken as they are, answers refused.
  it.each<[string, Call[], unknown[], unknown[]]>([
    [
      'folder list',
      folderCommands,
      [[], [{ id: 'INBOX', name: 'INBOX', count: 3, delimiter: '/' }, { id: 'virtual_a', name: 'A', count: 0, delimiter: null }]],
      [null, {}, [{ id: 'INBOX', name: 'INBOX', count: '3', delimiter: '/' }], [{ id: 'INBOX', name: 'INBOX', count: 3, delimiter: 1 }]],
    ],
    ['message page', pageCommands, [[], [row('1')]], [null, { rows: [] }, [{ ...row('1'), size: 12 }], [{ id: '1' }]]],
    ['text', textCommands, ['AAAA', ''], [null, 12, ['a'], { path: '/x' }]],
    ['nothing', doneCommands, [null], [true, 'done', {}, 0]],
    ['tray', [['has_tray', (c) => c.hasTray()]], [true, false], [null, 'yes', 1]],
    [
      'progress',
      [['get_current_progress', (c) => c.getCurrentProgress()]],
      [{ current: 1, total: 3, folder: 'INBOX', is_running: true }],
      [null, { current: 1, total: 3, folder: 'INBOX' }, { current: '1', total: 3, folder: 'INBOX', is_running: true }],
    ],
    [
      'stored jobs',
      [['get_scheduled_jobs', (c) => c.getScheduledJobs()]],
      [[], [job], [{ ...job, last_run: '2025-01-14 03:00:00', last_status: 'Success', target_config: account, source_config: { server: 'imap.example.org', user: 'ann@example.org' } }]],
      [null, [{ ...job, folders: 'INBOX' }], [{ ...job, source_config: null }], [{ ...job, target_config: 'x' }], [{ ...job, is_export: 'yes' }]],
    ],
    ['token answer', [['exchange_oauth_token', (c) => c.exchangeOauthToken({} as never)]], [{ error: 'invalid_grant' }], [null, 'x', []]],
  ])('%s', async (_family, calls, taken, refused) => {
    for (const [command, run] of calls) {
      for (const answer of taken) {
        await expect(run(answering(answer)), `${command} ${JSON.stringify(answer)}`).resolves.toEqual(answer);
      }
      for (const answer of refused) {
        const error = await run(answering(answer)).catch((e: unknown) => e);
        expect(error, `${command} ${JSON.stringify(answer)}`).toBeInstanceOf(Error);
        expect((error as Error).message).toBe(`Unexpected answer from the host to ${command}: ${shown(answer)}`);
      }
    }
  });

  it.each<[unknown, boolean]>([
    [{ body_html: null, body_text: 'x', attachments: [{ filename: 'a', mime_type: 'text/plain', size: 1 }] }, true],
    [{ body_html: '<p>', attachments: [] }, true],
    [{ body_html: 1, body_text: null, attachments: [] }, false],
    [{ body_html: null, body_text: null }, false],
    [{ body_html: null, body_text: null, attachments: [{ filename: 'a', mime_type: 'text/plain', size: '1' }] }, false],
    [null, false],
  ])('message details %j taken: %s', async (answer, taken) => {
    const details = answering(answer).fetchEmailDetails(account, 'INBOX', '1');
    if (taken) {
      // An absent body is null, as the dialog reads it.
      await expect(details).resolves.toMatchObject({ body_text: (answer as { body_text?: string }).body_text ?? null, body_html: (answer as { body_html?: string }).body_html ?? null });
    } else {
      await expect(details).rejects.toThrow(/^Unexpected answer from the host to fetch_email_details: /);
    }
  });

  it('cuts a long answer in its text', async () => {
    const long = Array.from({ length: 100 }, () => ({ id: 1 }));
    const error = (await answering(long).fetchEmails(account, 'INBOX', 0, 50).catch((e: unknown) => e)) as Error;
    expect(error.message.endsWith('...')).toBe(true);
    expect(error.message.length).toBeLessThan(300);
  });
});

describe('event payloads', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[HostEventName, unknown, unknown[]]>([
    ['migration-progress', { current: 1, total: 3, folder: 'INBOX', is_running: true }, [null, 'x', { current: 1 }]],
    ['export-error', 'converter crashed', [null, 3, { message: 'x' }]],
    ['schedules-updated', null, ['x', {}]],
    ['deep-link://new-url', ['vantorel-orrivel://auth?code=abc'], ['vantorel-orrivel://auth', [1], null]],
  ])('%s: a good payload is handed on, another shape dropped with the one text', (event, good, bad) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let emit: (payload: unknown) => void = () => undefined;
    const listen = ((_event: string, handler: (payload: unknown) => void) => {
      emit = handler;
      return Promise.resolve(() => undefined);
    }) as unknown as Listen;
    const seen: unknown[] = [];
    subscribe(listen, event, (payload) => seen.push(payload));

    for (const payload of bad) emit(payload);
    emit(good);

    expect(seen).toEqual([good]);
    expect(errors.mock.calls.map(([text]) => text)).toEqual(
      bad.map((payload) => `Unexpected answer from the host to ${event}: ${JSON.stringify(payload)}`),
    );
  });
});
