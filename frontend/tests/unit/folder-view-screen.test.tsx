// @vitest-environment jsdom
// The folder view in a DOM against the stand-in host bridge: the tree's
// clicks and marks, the accounts of batch mode, and the filter panel's
// working copy.

import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FolderPreview } from '../../src/screens/FolderPreview';
import { invoke } from '../../src/services';
import { useWizard } from '../../src/wizard/useWizard';
import { initialWizardState, type BackupMode, type BatchAccount, type EmailPreview, type FolderEntry } from '../../src/wizard/types';
import { yahooAccount } from '../support/accounts';
import { installFakeHost, type FakeHostController } from '../support/fake-host.js';

let host: FakeHostController;
let answer: (name: string, args: Record<string, unknown>) => [boolean, string];

beforeAll(() => {
  // The page services connect on first use, through window.qt.
  host = installFakeHost(window, (_kind, name, argsJson) => answer(name, JSON.parse(argsJson) as Record<string, unknown>));
});

beforeEach(async () => {
  answer = (name, args) =>
    name === 'fetch_emails'
      ? [true, JSON.stringify(rowsFor(String(args.folder), String(args.user)))]
      : [true, 'null'];
  await invoke('test_probe');
  host.calls.length = 0;
});

afterEach(cleanup);

const folder = (id: string, count = 2, extra: Partial<FolderEntry> = {}): FolderEntry => ({
  id,
  name: id,
  count,
  delimiter: '/',
  ...extra,
});

const rowsFor = (folderId: string, user: string): EmailPreview[] => [
  { id: '1', from: `Ann <${user}>`, subject: `${folderId} invoice`, date: 'Tue, 14 Jan 2025 10:22:33 +0000', size: '1 KB' },
  { id: '2', from: 'Bob <bob@example.org>', subject: `${folderId} lunch`, date: 'Wed, 15 Jan 2025 10:22:33 +0000', size: '0 B' },
];

interface Seen {
  folders: FolderEntry[];
  batchAccounts: BatchAccount[];
  emails: EmailPreview[];
}

function View(props: { folders?: FolderEntry[]; mode?: BackupMode; queue?: BatchAccount[]; seen: Seen }) {
  const wizard = useWizard(() => undefined, {
    ...initialWizardState,
    folders: props.folders ?? [],
    batchAccounts: props.queue ?? [],
  });
  const { folders, batchAccounts, emails } = wizard.state;
  Object.assign(props.seen, { folders, batchAccounts, emails });
  return (
    <FolderPreview
      folders={folders}
      credentials={yahooAccount()}
      backupMode={props.mode ?? 'single'}
      batchAccounts={batchAccounts}
      onToggleFolder={wizard.onToggleFolder}
      onRowsLoaded={wizard.onRowsLoaded}
      onImportedSignIn={wizard.onImportedSignIn}
    />
  );
}

const fetches = () => host.calls.filter((call) => call.name === 'fetch_emails').map((call) => call.args);
const row = (id: string) => document.querySelector<HTMLElement>(`[data-folder-id="${id}"]`);
const checkbox = (id: string) => within(row(id)!).getByRole('checkbox') as HTMLInputElement;
const marks = (folders: FolderEntry[]) => folders.filter((f) => f.isSelected).map((f) => f.id);

describe('folder tree', () => {
  const folders = [
    folder('INBOX', 12),
    folder('INBOX/Work', 3),
    folder('INBOX/Work/2024', 1),
    folder('INBOXES', 4),
    folder('Archive', 0),
    folder('Archive/2023', 0),
    folder('Sent', 5),
  ];

  it('draws INBOX expanded, opens its first folder and marks through the check boxes', async () => {
    const seen = {} as Seen;
    render(<View folders={folders} seen={seen} />);
    await waitFor(() => expect(seen.emails).toHaveLength(2));
    expect(fetches()).toEqual([expect.objectContaining({ folder: 'INBOX', offset: 0, limit: 50 })]);

    // INBOX is expanded, Work and Archive are not.
    expect(row('INBOX/Work')).not.toBeNull();
    expect(row('INBOX/Work/2024')).toBeNull();
    expect(row('Archive/2023')).toBeNull();
    expect(screen.getByText('Work')).toBeTruthy();
    expect(within(row('INBOX')!).getByText('12')).toBeTruthy();

    fireEvent.click(checkbox('INBOX'));
    expect(marks(seen.folders)).toEqual(['INBOX', 'INBOX/Work', 'INBOX/Work/2024']);
    expect(screen.getByTestId('selected-badge').textContent).toBe('3 Selected');
    fireEvent.click(checkbox('INBOX'));
    expect(marks(seen.folders)).toEqual(['INBOX/Work', 'INBOX/Work/2024']);
    expect(checkbox('INBOX').checked).toBe(false);
    expect(checkbox('INBOX/Work').checked).toBe(true);

    // Marking opens and expands nothing, and asks the host nothing.
    await act(() => invoke('test_probe'));
    expect(fetches()).toHaveLength(1);
    expect(row('INBOX/Work/2024')).toBeNull();
  });

  it('folds a container folder on a click and opens a folder with messages or without children', async () => {
    const seen = {} as Seen;
    render(<View folders={folders} seen={seen} />);
    await waitFor(() => expect(fetches()).toHaveLength(1));

    fireEvent.click(row('Archive')!);
    expect(row('Archive/2023')).not.toBeNull();
    fireEvent.click(row('Archive')!);
    expect(row('Archive/2023')).toBeNull();

    // The chevron folds without opening; a click on the row opens.
    fireEvent.click(within(row('INBOX/Work')!).getByTestId('folder-chevron'));
    expect(row('INBOX/Work/2024')).not.toBeNull();
    expect(fetches()).toHaveLength(1);
    fireEvent.click(row('INBOX/Work')!);
    await waitFor(() => expect(fetches().map((f) => f.folder)).toEqual(['INBOX', 'INBOX/Work']));

    // An empty folder without children opens and says so.
    answer = () => [true, '[]'];
    fireEvent.click(row('Archive')!);
    fireEvent.click(row('Archive/2023')!);
    await screen.findByText('No emails found in this folder');

    // Opening the open folder again asks nothing.
    fireEvent.click(row('Archive/2023')!);
    await act(() => invoke('test_probe'));
    expect(fetches().map((f) => f.folder)).toEqual(['INBOX', 'INBOX/Work', 'Archive/2023']);
  });

  it('shows a waiting folder pane and opens INBOX when the list is empty', async () => {
    render(<View folders={[]} seen={{} as Seen} />);
    expect(screen.getByText('Loading folders...')).toBeTruthy();
    await waitFor(() => expect(fetches()).toEqual([expect.objectContaining({ folder: 'INBOX' })]));
  });
});

describe('batch mode', () => {
  const queue: BatchAccount[] = ['ann@yahoo.com', 'bob@yahoo.com', 'cy@yahoo.com'].map((email, i) => ({
    provider: 'yahoo',
    email,
    credentials: yahooAccount(email),
    folders: i === 2 ? [] : [folder(`Box${i}`), folder(`Box${i}/Sub`), folder('Sent')],
  }));

  it('works on one queued account at a time and keeps each account\'s marks', async () => {
    const seen = {} as Seen;
    render(<View mode="batch" queue={queue} seen={seen} />);
    await waitFor(() => expect(fetches()).toEqual([expect.objectContaining({ folder: 'Box0', user: 'ann@yahoo.com' })]));
    fireEvent.click(checkbox('Box0'));
    expect(marks(seen.batchAccounts[0].folders)).toEqual(['Box0', 'Box0/Sub']);

    const picker = screen.getByTestId('account-picker');
    expect(picker.textContent).toContain('ann@yahoo.com');
    expect(picker.textContent).toContain('1/3');
    fireEvent.click(picker);
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['ann@yahoo.com2 selected', 'bob@yahoo.comWhole account', 'cy@yahoo.comWhole account']);

    fireEvent.click(options[1]);
    expect(screen.queryByRole('option')).toBeNull();
    expect(picker.textContent).toContain('2/3');
    expect(row('Box1')).not.toBeNull();
    expect(row('Box0')).toBeNull();
    await waitFor(() => expect(fetches()).toHaveLength(2));
    expect(fetches()[1]).toMatchObject({ folder: 'Box1', user: 'bob@yahoo.com', offset: 0 });
    await waitFor(() => expect(seen.emails[0].from).toBe('Ann <bob@yahoo.com>'));

    fireEvent.click(checkbox('Sent'));
    expect(marks(seen.batchAccounts[1].folders)).toEqual(['Sent']);
    expect(marks(seen.batchAccounts[0].folders)).toEqual(['Box0', 'Box0/Sub']);
    expect(seen.batchAccounts[2]).toBe(queue[2]);

    // An imported account has no folders: INBOX of that account opens.
    fireEvent.click(picker);
    fireEvent.click(screen.getAllByRole('option')[2]);
    await waitFor(() => expect(fetches()[2]).toMatchObject({ folder: 'INBOX', user: 'cy@yahoo.com' }));
    expect(screen.getByText('Loading folders...')).toBeTruthy();
  });
});

describe('filters', () => {
  const open = async () => {
    const seen = {} as Seen;
    render(<View folders={[folder('INBOX')]} seen={seen} />);
    await waitFor(() => expect(seen.emails).toHaveLength(2));
    return seen;
  };
  const shownSubjects = () => screen.queryAllByTestId('message-row').map((r) => r.children[1].textContent);

  it('narrows the loaded rows by the quick search as the user types', async () => {
    await open();
    fireEvent.change(screen.getByPlaceholderText('Search...'), { target: { value: 'INVOICE' } });
    expect(shownSubjects()).toEqual(['INBOX invoice']);
    fireEvent.change(screen.getByPlaceholderText('Search...'), { target: { value: 'nothing like it' } });
    expect(screen.getByText('No emails match your filters')).toBeTruthy();
    expect(fetches()).toHaveLength(1);
  });

  it('keeps the panel\'s working copy between openings and after "Clear Filters"', async () => {
    await open();
    fireEvent.click(screen.getByTestId('filter-button'));
    const dialog = screen.getByRole('dialog', { name: 'Advanced Filters' });
    fireEvent.change(within(dialog).getByPlaceholderText('e.g. invoice, project, meeting'), { target: { value: 'lunch' } });
    const from = within(dialog).getByLabelText('FR date') as HTMLInputElement;
    fireEvent.change(from, { target: { value: '011520' } });
    expect(from.value).toBe('01/15/20');
    fireEvent.blur(from);
    expect(from.value).toBe('01/15/2020');

    // Closed without applying: nothing in force, the values stay in the panel.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shownSubjects()).toHaveLength(2);
    fireEvent.click(screen.getByTestId('filter-button'));
    fireEvent.click(screen.getByRole('button', { name: 'Apply Filters' }));
    expect(shownSubjects()).toEqual(['INBOX lunch']);
    expect(screen.getByTestId('filter-button').dataset.active).toBe('true');

    fireEvent.click(screen.getByRole('button', { name: 'Clear Filters' }));
    expect(shownSubjects()).toHaveLength(2);
    expect(screen.queryByRole('button', { name: 'Clear Filters' })).toBeNull();
    fireEvent.click(screen.getByTestId('filter-button'));
    expect((screen.getByLabelText('FR date') as HTMLInputElement).value).toBe('01/15/2020');
    expect((screen.getByPlaceholderText('e.g. invoice, project, meeting') as HTMLInputElement).value).toBe('lunch');

    // "Clear All" empties the panel and the filters in force.
    fireEvent.click(screen.getByRole('button', { name: 'Apply Filters' }));
    fireEvent.click(screen.getByTestId('filter-button'));
    fireEvent.click(screen.getByRole('button', { name: 'Clear All' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shownSubjects()).toHaveLength(2);
    fireEvent.click(screen.getByTestId('filter-button'));
    expect((screen.getByLabelText('FR date') as HTMLInputElement).value).toBe('');
  });

  it('takes a picked date and clears it with the picker', async () => {
    await open();
    fireEvent.click(screen.getByTestId('filter-button'));
    const picker = screen.getByLabelText('Pick the TO date') as HTMLInputElement;
    fireEvent.change(picker, { target: { value: '2025-01-14' } });
    expect((screen.getByLabelText('TO date') as HTMLInputElement).value).toBe('01/14/2025');
    fireEvent.click(screen.getByRole('button', { name: 'Apply Filters' }));
    // Up to and including the whole of 14 January.
    expect(shownSubjects()).toEqual(['INBOX invoice']);

    fireEvent.click(screen.getByTestId('filter-button'));
    fireEvent.change(screen.getByLabelText('Pick the TO date'), { target: { value: '' } });
    expect((screen.getByLabelText('TO date') as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Apply Filters' }));
    expect(shownSubjects()).toHaveLength(2);
  });
});
