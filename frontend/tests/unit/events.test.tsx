// @vitest-environment jsdom
// useHostEvent and the typed command client over the stand-in bridge.

import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { commands, invoke, useHostEvent, type ProgressState } from '../../src/services';
import { installFakeHost, type FakeHostController } from '../support/fake-host.js';

let host: FakeHostController;
beforeAll(() => {
  host = installFakeHost(window, (_kind, name) => {
    if (name === 'get_current_progress') return [true, '{"current":1,"total":2,"folder":"INBOX","is_running":true}'];
    return [true, name === 'fetch_emails' ? '[]' : 'null'];
  });
});
afterEach(cleanup);

function Progress({ seen }: { seen: ProgressState[] }) {
  useHostEvent('migration-progress', (progress) => seen.push(progress));
  return null;
}

// Events travel in order behind a command's answer.
const settle = () => invoke('test_probe');

describe('useHostEvent', () => {
  it('delivers payloads while mounted and stops on unmount, also before the subscription stood', async () => {
    const seen: ProgressState[] = [];
    const view = render(<Progress seen={seen} />);
    await settle();
    host.emit('migration-progress', '{"current":4,"total":9,"folder":"Sent","is_running":true}');
    await waitFor(() => expect(seen).toHaveLength(1));
    view.unmount();
    host.emit('migration-progress', '{"current":5,"total":9,"folder":"Sent","is_running":true}');
    await settle();

    // Unmounted at once: the late subscription is ended when it arrives.
    const early = render(<Progress seen={seen} />);
    early.unmount();
    await settle();
    host.emit('migration-progress', '{"current":6,"total":9,"folder":"Sent","is_running":true}');
    await settle();
    expect(seen).toEqual([{ current: 4, total: 9, folder: 'Sent', is_running: true }]);
  });
});

describe('commands', () => {
  it('send the host names with the documented argument keys only', async () => {
    host.calls.length = 0;
    const account = {
      server: 'imap.mail.yahoo.com',
      port: 993,
      user: 'ann@yahoo.com',
      pass: 'secret',
      useSsl: true,
      tenantId: null,
      clientId: null,
      clientSecret: null,
      refreshToken: 'r',
    };
    await expect(commands.getCurrentProgress()).resolves.toEqual({ current: 1, total: 2, folder: 'INBOX', is_running: true });
    await commands.fetchEmails(account, 'INBOX', 50, 50);
    await commands.removeScheduledJob('job-1');
    await commands.openLogFolder();
    const { refreshToken: _, ...connection } = account;
    expect(host.calls.map(({ name, args }) => [name, args])).toEqual([
      ['get_current_progress', {}],
      ['fetch_emails', { ...connection, folder: 'INBOX', offset: 50, limit: 50 }],
      ['remove_scheduled_job', { id: 'job-1' }],
      ['open_log_folder', {}],
    ]);
  });
});
