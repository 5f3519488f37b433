// @vitest-environment jsdom
// Next and Back as the shell drives them, with their log lines.

import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ConnectionRecord, FolderEntry, SignInResult } from '../../src/wizard/types';
import { useWizard } from '../../src/wizard/useWizard';

const connection = (user: string): ConnectionRecord => ({
  server: 'imap.mail.yahoo.com',
  port: 993,
  user,
  pass: 'app-password',
  useSsl: true,
  tenantId: null,
  clientId: null,
  clientSecret: null,
});
const folders: FolderEntry[] = [
  { id: 'INBOX', name: 'INBOX', count: 2, delimiter: '/' },
  { id: 'Sent', name: 'Sent', count: 0, delimiter: '/' },
];
const result = (user: string): SignInResult => ({ folders, credentials: connection(user) });

function setUp() {
  const lines: string[] = [];
  const hook = renderHook(() => useWizard((line) => lines.push(line)));
  const wizard = () => hook.result.current;
  return { lines, wizard };
}

describe('useWizard', () => {
  it('single mode: Next signs in again after Back, replacing the marks and logging each time', () => {
    const { lines, wizard } = setUp();
    act(() => wizard().selectMode('single'));
    act(() => wizard().onAuthSuccess(result('ann@yahoo.com')));
    act(() => wizard().next());
    expect(wizard().state.step).toBe('preview');
    expect(wizard().status).toBe('Source: IMAP');

    act(() => wizard().state.folders.forEach((f) => wizard().onToggleFolder(f.id, null)));
    act(() => wizard().next());
    expect(wizard().state.step).toBe('export');
    act(() => wizard().onExecutingChange(true));
    act(() => wizard().back());
    expect(wizard().state.step).toBe('export');
    act(() => wizard().onExecutingChange(false));
    act(() => wizard().back());
    act(() => wizard().back());
    expect(wizard().state.step).toBe('auth');
    act(() => wizard().onSelectProvider('yahoo'));
    act(() => wizard().next());
    expect(wizard().state.folders.some((f) => f.isSelected)).toBe(false);
    expect(lines).toEqual([
      'User authenticated with imap. Folders retrieved: 2',
      'User selected 2 folders for processing.',
      'User authenticated with yahoo. Folders retrieved: 2',
    ]);
  });

  it('batch mode: Next queues the pending sign-in, then moves to the queue on a later turn', async () => {
    const { lines, wizard } = setUp();
    act(() => wizard().selectMode('batch'));
    act(() => wizard().onSelectProvider('yahoo'));
    act(() => wizard().onAuthSuccess(result('ann@yahoo.com')));
    act(() => wizard().next());
    expect(wizard().state.step).toBe('auth');
    expect(wizard().state.batchAccounts.map((a) => [a.provider, a.email])).toEqual([['yahoo', 'ann@yahoo.com']]);
    await waitFor(() => expect(wizard().state.step).toBe('batch'));

    act(() => wizard().onAddMore());
    act(() => wizard().next());
    await waitFor(() => expect(wizard().state.step).toBe('batch'));
    expect(wizard().state.batchAccounts).toHaveLength(1);
    act(() => wizard().next());
    expect(wizard().state.step).toBe('preview');
    act(() => wizard().back());
    expect(wizard().state.step).toBe('auth');
    expect(lines).toEqual([]);
  });
});
