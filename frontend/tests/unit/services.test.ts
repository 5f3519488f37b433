import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_MISSING, HostBridge, connectQtHost, type WebChannelTransport } from '../../src/services/bridge';
import { createPageServices, type PageServices } from '../../src/services/pageServices';
import { base64ToBytes, bytesToBase64 } from '../../src/services/base64';
import { installFakeHost } from '../support/fake-host.js';

type Answer = [ok: boolean, payload: string] | undefined;
type AnswerFn = (kind: string, name: string, argsJson: string) => Answer | Promise<Answer>;

function connect(answer: AnswerFn = () => [true, 'null']) {
  const scope: { qt?: { webChannelTransport?: WebChannelTransport } } = {};
  const host = installFakeHost(scope, answer);
  const services = createPageServices(new HostBridge(() => connectQtHost(scope.qt?.webChannelTransport)));
  return { host, services };
}

type FakeHost = ReturnType<typeof installFakeHost>;

// Events travel in order: once a probe event sent now has come in, so has
// every event the host sent before it.
async function settle(host: FakeHost, services: PageServices) {
  let arrived!: () => void;
  const probe = new Promise<void>((resolve) => (arrived = resolve));
  const unlisten = await services.listen('test-probe', () => arrived());
  host.emit('test-probe', 'null');
  await probe;
  unlisten();
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('commands', () => {
  it('sends the command with its arguments and answers the parsed JSON', async () => {
    const { host, services } = connect((kind, name) =>
      kind === 'invoke' && name === 'login_imap'
        ? [true, '[{"id":"INBOX","name":"INBOX","count":12,"delimiter":"/"}]']
        : [true, 'null'],
    );
    const args = { server: 'imap.example.org', port: 993, user: 'me@example.org', pass: 'pw', useSsl: true, tenantId: null };

    await expect(services.invoke('login_imap', args)).resolves.toEqual([
      { id: 'INBOX', name: 'INBOX', count: 12, delimiter: '/' },
    ]);
    await expect(services.invoke('exit_app')).resolves.toBeNull();

    expect(host.calls.map(({ kind, name, args: sent }) => ({ kind, name, sent }))).toEqual([
      { kind: 'invoke', name: 'login_imap', sent: args },
      { kind: 'invoke', name: 'exit_app', sent: {} },
    ]);
  });

  it.each([
    'Login failed: NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)',
    'Failed to connect to imap.example.org:993: Connection refused',
    'Text with "quotes", a\nline break and ünïcödé',
    '',
  ])('rejects with the host text unchanged: %j', async (text) => {
    const { services } = connect(() => [false, text]);
    const error = await services.invoke('login_imap', {}).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(text);
  });

  it('matches answers to their requests when they come back out of order', async () => {
    const { host, services } = connect(() => undefined);
    const first = services.invoke('fetch_emails', { offset: 0 });
    const second = services.invoke('fetch_emails', { offset: 50 });
    await vi.waitFor(() => expect(host.calls).toHaveLength(2));

    const [a, b] = host.calls;
    host.reply(b.requestId, true, '"second"');
    host.reply(a.requestId, false, 'first failed');

    await expect(second).resolves.toBe('second');
    await expect(first).rejects.toThrow('first failed');
    expect(a.requestId).not.toBe(b.requestId);
  });

  it('sends calls made before the channel is up once it is, over one channel', async () => {
    const { host, services } = connect((_kind, name) => [true, JSON.stringify(name)]);
    const answers = await Promise.all([
      services.invoke('get_current_progress'),
      services.invoke('pause_migration'),
      services.window.minimize(),
    ]);
    expect(answers).toEqual(['get_current_progress', 'pause_migration', undefined]);
    expect(host.inits).toBe(1);
  });

  it('fails a call whose answer is not JSON', async () => {
    const { services } = connect(() => [true, '{broken']);
    await expect(services.invoke('get_scheduled_jobs')).rejects.toThrow(
      "The host's answer to get_scheduled_jobs is not JSON: {broken",
    );
  });

  it('fails every operation with one clear error when the page has no host', async () => {
    const services = createPageServices(new HostBridge(() => connectQtHost(undefined)));
    await expect(services.invoke('get_current_progress')).rejects.toThrow(BRIDGE_MISSING);
    await expect(services.listen('migration-progress', () => {})).rejects.toThrow(BRIDGE_MISSING);
    await expect(services.path.desktopDir()).rejects.toThrow(BRIDGE_MISSING);
  });
});

describe('page services', () => {
  const csv = [{ name: 'CSV', extensions: ['csv'] }];

  // [operation, call, service name and arguments the host receives, host answer, result]
  const cases: [string, (s: PageServices) => Promise<unknown>, string, unknown, string, unknown][] = [
    ['minimize', (s) => s.window.minimize(), 'window.minimize', {}, 'null', undefined],
    ['toggle maximize', (s) => s.window.toggleMaximize(), 'window.toggleMaximize', {}, 'null', undefined],
    [
      'pick a CSV file',
      (s) => s.dialog.open({ filters: csv }),
      'dialog.open',
      { directory: false, multiple: false, filters: csv },
      '"/home/me/accounts.csv"',
      '/home/me/accounts.csv',
    ],
    [
      'pick a folder, cancelled',
      (s) => s.dialog.open({ directory: true }),
      'dialog.open',
      { directory: true, multiple: false, filters: [] },
      'null',
      null,
    ],
    [
      'save dialog',
      (s) => s.dialog.save({ defaultPath: 'batch_template.csv', filters: csv }),
      'dialog.save',
      { defaultPath: 'batch_template.csv', filters: csv },
      '"/home/me/Desktop/batch_template.csv"',
      '/home/me/Desktop/batch_template.csv',
    ],
    [
      'message box',
      (s) => s.dialog.message('Template saved.', { title: 'Batch import' }),
      'dialog.message',
      { text: 'Template saved.', title: 'Batch import', kind: 'info' },
      'null',
      undefined,
    ],
    [
      'read a file',
      (s) => s.fs.readFile('/home/me/accounts.csv'),
      'fs.readFile',
      { path: '/home/me/accounts.csv' },
      '"ZW1haWwscGFzcwo="',
      new TextEncoder().encode('email,pass\n'),
    ],
    [
      'write a file',
      (s) => s.fs.writeFile('/home/me/t.csv', new Uint8Array([0, 255, 10])),
      'fs.writeFile',
      { path: '/home/me/t.csv', data: 'AP8K' },
      'null',
      undefined,
    ],
    ['desktop folder', (s) => s.path.desktopDir(), 'path.desktopDir', {}, '"/home/me/Desktop"', '/home/me/Desktop'],
    [
      'join paths',
      (s) => s.path.join('/home/me/Desktop', 'Backup'),
      'path.join',
      { parts: ['/home/me/Desktop', 'Backup'] },
      '"/home/me/Desktop/Backup"',
      '/home/me/Desktop/Backup',
    ],
    [
      'open an address',
      (s) => s.opener.openUrl('mailto:help@example.org'),
      'opener.open',
      { url: 'mailto:help@example.org' },
      'null',
      undefined,
    ],
  ];

  it.each(cases)('%s', async (_label, call, name, args, payload, result) => {
    const { host, services } = connect(() => [true, payload]);
    await expect(call(services)).resolves.toEqual(result);
    expect(host.calls).toHaveLength(1);
    expect(host.calls[0]).toMatchObject({ kind: 'service', name, args });
  });

  it.each([
    ['dialog.open', (s: PageServices) => s.dialog.open(), '42'],
    ['path.desktopDir', (s: PageServices) => s.path.desktopDir(), 'null'],
    ['fs.readFile', (s: PageServices) => s.fs.readFile('/a'), '"not base64!"'],
  ])('%s fails on an answer of the wrong kind', async (_name, call, payload) => {
    const { services } = connect(() => [true, payload]);
    await expect(call(services)).rejects.toThrow();
  });

  it('carries bytes through base64 unchanged', () => {
    const every = Uint8Array.from({ length: 256 }, (_, i) => i);
    const large = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 7919) % 251);
    for (const bytes of [new Uint8Array(), every, large]) {
      const back = base64ToBytes(bytesToBase64(bytes));
      expect(Buffer.from(back).equals(Buffer.from(bytes))).toBe(true);
    }
    expect(bytesToBase64(new TextEncoder().encode('hello'))).toBe('aGVsbG8=');
  });

  it('writes log lines at Info and Error with the calling place', async () => {
    const { host, services } = connect();
    async function reportStartup() {
      await services.log.info('App started successfully.');
    }
    await reportStartup();
    await services.log.error('Export failed: disk full');

    const [info, error] = host.calls;
    expect(info).toMatchObject({ kind: 'service', name: 'log', args: { level: 3, message: 'App started successfully.' } });
    expect(info.args.location).toMatch(/reportStartup .*services\.test\.ts:\d+:\d+/);
    expect(error).toMatchObject({ name: 'log', args: { level: 5, message: 'Export failed: disk full' } });
    expect(error.args.location).toMatch(/services\.test\.ts:\d+:\d+/);
  });

  it('resolves a log line the host refuses, reporting it on the console', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { services } = connect(() => [false, 'log refused']);
    await expect(services.log.info('hello')).resolves.toBeUndefined();
    expect(consoleError).toHaveBeenCalledWith('Could not write a log line:', 'log refused', 'hello');
  });
});

describe('events', () => {
  it('delivers the parsed payloads of the named event until unlisten', async () => {
    const { host, services } = connect();
    const progress: unknown[] = [];
    const unlisten = await services.listen('migration-progress', (p) => progress.push(p));

    host.emit('migration-progress', '{"current":1,"total":3,"folder":"INBOX","is_running":true}');
    host.emit('export-error', '"converter crashed"');
    host.emit('migration-progress', '{"current":2,"total":3,"folder":"INBOX","is_running":true}');
    await settle(host, services);
    unlisten();
    host.emit('migration-progress', '{"current":3,"total":3,"folder":"INBOX","is_running":true}');
    await settle(host, services);

    expect(progress).toEqual([
      { current: 1, total: 3, folder: 'INBOX', is_running: true },
      { current: 2, total: 3, folder: 'INBOX', is_running: true },
    ]);
  });

  it('hands the URLs of the deep-link event to onOpenUrl', async () => {
    const { host, services } = connect();
    const opened: string[][] = [];
    await services.onOpenUrl((urls) => opened.push(urls));
    host.emit('deep-link://new-url', '["vantorel-orrivel://auth?code=abc&state=xyz"]');
    host.emit('deep-link://fallback', '["/usr/bin/vantorel-orrivel","--flag"]');
    await settle(host, services);
    expect(opened).toEqual([['vantorel-orrivel://auth?code=abc&state=xyz']]);
  });

  it('keeps each subscription apart and survives failing handlers and bad payloads', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, services } = connect();
    const seen: unknown[] = [];
    const record = (p: unknown) => seen.push(p);
    await services.listen('schedules-updated', () => {
      throw new Error('handler bug');
    });
    const unlistenFirst = await services.listen('schedules-updated', record);
    await services.listen('schedules-updated', record);
    unlistenFirst();
    unlistenFirst();

    host.emit('schedules-updated', '');
    host.emit('schedules-updated', '{not json');
    await settle(host, services);

    // The event without payload arrives once (the second subscription),
    // the malformed one not at all.
    expect(seen).toEqual([null]);
    expect(consoleError).toHaveBeenCalledTimes(2);
  });
});
