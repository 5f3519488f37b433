import { describe, expect, it } from 'vitest';
import { yahooAccount } from '../support/accounts';
import { wizardReducer } from '../../src/wizard/reducer';
import {
  backTarget,
  folderScope,
  folderScopeText,
  isNextDisabled,
  needsFolderList,
  nextMove,
  queueImported,
  selectedFolderCount,
  statusText,
  withSignInOutcome,
} from '../../src/wizard/rules';
import {
  initialWizardState,
  type BatchAccount,
  type FolderEntry,
  type SignInResult,
  type Step,
  type WizardState,
} from '../../src/wizard/types';

const connection = yahooAccount;

const folder = (name: string, isSelected?: boolean): FolderEntry => ({ id: name, name, count: 3, delimiter: '/', isSelected });

const account = (email: string, folders: FolderEntry[] = []): BatchAccount => ({
  provider: 'yahoo',
  credentials: connection(email),
  folders,
  email,
});

const signIn = (user: string, folders = [folder('INBOX'), folder('Sent')]): SignInResult => ({
  folders,
  credentials: connection(user),
});

const state = (patch: Partial<WizardState>): WizardState => ({ ...initialWizardState, ...patch });

describe('Next', () => {
  const result = signIn('ann@yahoo.com');
  const queued = [account('ann@yahoo.com', [folder('INBOX', true)])];
  const queuedUnselected = [account('ann@yahoo.com', [folder('INBOX')]), account('bob@yahoo.com')];

  it.each<[string, Partial<WizardState>, boolean]>([
    ['auth single, no sign-in', { step: 'auth', backupMode: 'single' }, true],
    ['auth single, signed in', { step: 'auth', backupMode: 'single', authResult: result }, false],
    ['auth single, queue does not count', { step: 'auth', backupMode: 'single', batchAccounts: queued }, true],
    ['auth batch, nothing', { step: 'auth', backupMode: 'batch' }, true],
    ['auth batch, queue only', { step: 'auth', backupMode: 'batch', batchAccounts: queued }, false],
    ['auth batch, sign-in only', { step: 'auth', backupMode: 'batch', authResult: result }, false],
    ['batch, empty queue', { step: 'batch', backupMode: 'batch' }, true],
    ['batch, queued', { step: 'batch', backupMode: 'batch', batchAccounts: queuedUnselected }, false],
    ['preview single, none marked', { step: 'preview', folders: [folder('INBOX'), folder('Sent', false)] }, true],
    ['preview single, one marked', { step: 'preview', folders: [folder('INBOX'), folder('Sent', true)] }, false],
    ['preview single, queue marks do not count', { step: 'preview', batchAccounts: queued }, true],
    // Batch: an account without a ticked folder is processed whole.
    ['preview batch, no queued marks', { step: 'preview', backupMode: 'batch', batchAccounts: queuedUnselected }, false],
    ['preview batch, empty queue', { step: 'preview', backupMode: 'batch', folders: [folder('INBOX', true)] }, true],
    ['preview batch, a queued mark', { step: 'preview', backupMode: 'batch', batchAccounts: queued }, false],
    [
      'preview batch, imported accounts only',
      { step: 'preview', backupMode: 'batch', batchAccounts: [{ ...account('c@x.org'), signIn: { state: 'untried' } }] },
      false,
    ],
  ])('%s: disabled = %s', (_, patch, disabled) => {
    expect(isNextDisabled(state(patch))).toBe(disabled);
  });

  it.each<[string, Partial<WizardState>, string | null, Step | null, boolean, string | null]>([
    // name, state, sign-in taken under, step, deferred, log line
    ['auth single, signed in', { step: 'auth', authResult: result }, 'imap', null, false, null],
    ['auth single, provider picked', { step: 'auth', authResult: result, selectedProvider: 'yahoo' }, 'yahoo', null, false, null],
    ['auth batch, sign-in pending', { step: 'auth', backupMode: 'batch', authResult: result, selectedProvider: 'yahoo' }, 'yahoo', 'batch', true, null],
    ['auth batch, queue only', { step: 'auth', backupMode: 'batch', batchAccounts: queued }, null, 'batch', true, null],
    ['batch', { step: 'batch', backupMode: 'batch', batchAccounts: queued }, null, 'preview', false, null],
    ['preview single', { step: 'preview', folders: [folder('INBOX', true), folder('Sent', true)] }, null, 'export', false, 'User selected 2 folders for processing.'],
    ['preview batch', { step: 'preview', backupMode: 'batch', batchAccounts: queuedUnselected }, null, 'export', false, 'User selected 0 folders for processing.'],
  ])('%s: Next goes on', (_, patch, provider, step, deferred, logLine) => {
    const move = nextMove(state(patch));
    expect(move).toEqual({ signIn: provider === null ? null : { provider, result: patch.authResult }, step, deferred, logLine });
  });

  it.each<[string, Partial<WizardState>]>([
    ['auth single, no sign-in', { step: 'auth' }],
    ['preview single, none marked', { step: 'preview', folders: [folder('INBOX')] }],
    ['export', { step: 'export', folders: [folder('INBOX', true)] }],
  ])('%s: Next does nothing', (_, patch) => {
    expect(nextMove(state(patch))).toBeNull();
  });

  it('counts selected folders per mode', () => {
    const batch = state({
      backupMode: 'batch',
      folders: [folder('A', true)],
      batchAccounts: [account('a@x.org', [folder('INBOX', true), folder('Sent', true)]), account('b@x.org', [folder('INBOX', true)])],
    });
    expect(selectedFolderCount(batch)).toBe(3);
    expect(selectedFolderCount({ ...batch, backupMode: 'single' })).toBe(1);
  });
});

describe('Back and status', () => {
  it.each<[Partial<WizardState>, string | null, string]>([
    [{ step: 'auth' }, null, 'Select source to begin'],
    [{ step: 'auth', backupMode: 'batch' }, null, 'Add accounts to batch queue'],
    [{ step: 'batch', backupMode: 'batch', batchAccounts: [account('a@x.org'), account('b@x.org')] }, 'auth', 'Total Accounts: 2'],
    [{ step: 'batch', backupMode: 'batch' }, 'auth', 'Total Accounts: 0'],
    [{ step: 'preview', selectedProvider: 'yahoo' }, 'auth', 'Source: YAHOO'],
    [{ step: 'preview', backupMode: 'batch', selectedProvider: '' }, 'auth', 'Source: '],
    [{ step: 'export' }, 'preview', 'Configure export settings'],
    [{ step: 'export', backupMode: 'batch' }, 'batch', 'Configure export settings'],
  ])('%j: back to %s, status %j', (patch, back, status) => {
    expect(backTarget(state(patch))).toBe(back);
    expect(statusText(state(patch))).toBe(status);
  });
});

describe('the wizard state', () => {
  it('single mode: a sign-in replaces the folders and their marks and moves to preview', () => {
    const before = state({ folders: [folder('Old', true)], emails: [{ id: '1', from: 'a', subject: 's', date: '', size: '1 B' }] });
    const after = wizardReducer(before, { type: 'signedIn', provider: 'yahoo', result: signIn('ann@yahoo.com') });
    expect(after).toMatchObject({ step: 'preview', selectedProvider: 'yahoo', sourceCredentials: connection('ann@yahoo.com') });
    expect(after.folders.map((f) => [f.name, f.isSelected])).toEqual([
      ['INBOX', undefined],
      ['Sent', undefined],
    ]);
    expect(after.emails).toEqual(before.emails);
    expect(after.batchAccounts).toEqual([]);
  });

  it('batch mode: a second sign-in to a queued address keeps the first entry and stays on the step', () => {
    let s = state({ backupMode: 'batch', authResult: signIn('ann@yahoo.com') });
    s = wizardReducer(s, { type: 'signedIn', provider: 'yahoo', result: signIn('ann@yahoo.com', [folder('INBOX')]) });
    expect(s).toMatchObject({ step: 'auth', authResult: null });
    const second = { ...signIn('ann@yahoo.com', [folder('Archive')]), credentials: connection('ann@yahoo.com', 'other') };
    s = wizardReducer(s, { type: 'signedIn', provider: 'imap', result: second });
    expect(s.batchAccounts).toEqual([account('ann@yahoo.com', [folder('INBOX')])]);
    // The latest sign-in is still the source account of the preview.
    expect(s.sourceCredentials).toEqual(second.credentials);
    expect(s.selectedProvider).toBe('imap');
  });

  it('bulk import appends only addresses not queued before, repeats within the import kept', () => {
    const queue = [account('a@x.org'), account('b@x.org')];
    const imported = [account('b@x.org'), account('c@x.org'), account('d@x.org'), account('c@x.org'), account('A@x.org')];
    expect(queueImported(queue, imported).map((a) => a.email)).toEqual([
      'a@x.org',
      'b@x.org',
      'c@x.org',
      'd@x.org',
      'c@x.org',
      'A@x.org',
    ]);
  });

  it('removes only the entry at the position, clears, and a mode choice starts the queue afresh', () => {
    let s = state({ backupMode: 'batch', batchAccounts: [account('a@x.org'), account('b@x.org'), account('a@x.org')] });
    s = wizardReducer(s, { type: 'accountRemoved', index: 2 });
    expect(s.batchAccounts.map((a) => a.email)).toEqual(['a@x.org', 'b@x.org']);
    s = wizardReducer(s, { type: 'accountRemoved', index: 7 });
    expect(s.batchAccounts).toHaveLength(2);
    expect(wizardReducer(s, { type: 'queueCleared' }).batchAccounts).toEqual([]);

    const chosen = wizardReducer({ ...s, authResult: signIn('z@x.org') }, { type: 'modeSelected', mode: 'single' });
    expect(chosen).toMatchObject({ backupMode: 'single', batchAccounts: [], authResult: null });
  });

  it('marks folders and keeps rows and imported sign-ins through named actions', () => {
    let s = state({ folders: [folder('INBOX'), folder('Sent')] });
    s = wizardReducer(s, { type: 'folderToggled', id: 'Sent', account: null });
    expect(s.folders.map((f) => !!f.isSelected)).toEqual([false, true]);

    const queue = [account('q@x.org', [folder('INBOX'), folder('INBOX/Work')]), { ...account('c@x.org'), signIn: { state: 'untried' } as const }];
    s = wizardReducer(state({ batchAccounts: queue }), { type: 'folderToggled', id: 'INBOX', account: 0 });
    expect(s.batchAccounts[0].folders.map((f) => !!f.isSelected)).toEqual([true, true]);
    expect(wizardReducer(s, { type: 'folderToggled', id: 'INBOX', account: 7 })).toBe(s);

    s = wizardReducer(s, { type: 'importedSignInSettled', index: 1, email: 'c@x.org', outcome: { folders: [folder('INBOX')] } });
    expect(s.batchAccounts[1]).toMatchObject({ signIn: { state: 'signedIn' }, folders: [{ id: 'INBOX', isSelected: false }] });
    expect(wizardReducer(s, { type: 'importedSignInSettled', index: 1, email: 'other@x.org', outcome: 'retry' })).toBe(s);

    const rows = [{ id: '1', from: 'a', subject: 's', date: 'd', size: '1 KB' }];
    expect(wizardReducer(s, { type: 'emailsLoaded', rows }).emails).toBe(rows);
  });
});

describe('imported accounts in the folder step', () => {
  const imported = (email: string): BatchAccount => ({ ...account(email), provider: 'imap', signIn: { state: 'untried' } });

  it('says what a run processes: the ticked folders, or the whole account', () => {
    expect(folderScopeText(folderScope(imported('c@x.org')))).toBe('Whole account');
    expect(folderScopeText(folderScope(account('a@x.org', [folder('INBOX'), folder('Sent')])))).toBe('Whole account');
    expect(folderScopeText(folderScope(account('a@x.org', [folder('INBOX', true), folder('Sent', true)])))).toBe('2 selected');
  });

  it('lists the folders of the entry asked for, records a failure, and tries again on request', () => {
    const queue = [account('a@x.org', [folder('INBOX', true)]), imported('c@x.org'), imported('d@x.org')];
    expect(queue.map(needsFolderList)).toEqual([false, true, true]);

    const listed = withSignInOutcome(queue, 1, 'c@x.org', { folders: [folder('INBOX', true), folder('Sent')] });
    expect(listed[1]).toMatchObject({ signIn: { state: 'signedIn' } });
    // Listed folders start unticked, whatever the answer held.
    expect(listed[1].folders.map((f) => [f.name, f.isSelected])).toEqual([
      ['INBOX', false],
      ['Sent', false],
    ]);
    expect(listed[0]).toBe(queue[0]);
    expect(listed[2]).toBe(queue[2]);

    const failed = withSignInOutcome(listed, 2, 'd@x.org', { error: 'Login failed: NO [AUTHENTICATIONFAILED]' });
    expect(failed[2].signIn).toEqual({ state: 'failed', error: 'Login failed: NO [AUTHENTICATIONFAILED]' });
    expect(needsFolderList(failed[2])).toBe(false);
    expect(withSignInOutcome(failed, 2, 'd@x.org', 'retry')[2].signIn).toEqual({ state: 'untried' });
  });

  it('drops an answer for an entry that has changed, and never touches a signed-in account', () => {
    const queue = [account('a@x.org', [folder('INBOX', true)]), imported('c@x.org')];
    expect(withSignInOutcome(queue, 1, 'other@x.org', { folders: [] })).toBe(queue);
    expect(withSignInOutcome(queue, 5, 'c@x.org', { folders: [] })).toBe(queue);
    expect(withSignInOutcome(queue, 0, 'a@x.org', { error: 'x' })).toBe(queue);
  });
});
