// The folder view's logic: the tree from the flat list, the selection
// marks, the paging of the message list, the columns by folder kind.

import { describe, expect, it } from 'vitest';
import { COLUMNS, dateParts, folderKind, sizeCellText, type FolderKind } from '../../src/screens/preview/columns';
import {
  buildFolderTree,
  folderLabel,
  selectedCount,
  toggleFolderSelection,
  visibleTreeRows,
  type FolderNode,
} from '../../src/model/folderTree';
import {
  initialMessageList,
  messageListReducer,
  wantsNextPage,
  type MessageListAction,
  type MessageListState,
} from '../../src/screens/preview/messageList';
import { decodeMailboxName } from '../../src/model/mailboxName';
import { widthAfterMove } from '../../src/screens/preview/Splitter';
import type { EmailPreview } from '../../src/services/records';
import type { FolderEntry } from '../../src/wizard/types';

const entry = (id: string, delimiter: string | null = '/', extra: Partial<FolderEntry> = {}): FolderEntry => ({
  id,
  name: id,
  count: 1,
  delimiter,
  ...extra,
});

// The tree as nested [label, children] pairs, so a case reads at a glance.
type Shape = Array<[string, Shape]>;
const shape = (nodes: readonly FolderNode[]): Shape => nodes.map((node) => [folderLabel(node), shape(node.subFolders)]);

describe('folder tree', () => {
  it.each<[string, FolderEntry[], Shape]>([
    [
      'delimiter "/": nested levels, roots in list order',
      [entry('INBOX'), entry('INBOX/Work'), entry('INBOX/Work/2024'), entry('Sent')],
      [
        ['INBOX', [['Work', [['2024', []]]]]],
        ['Sent', []],
      ],
    ],
    ['delimiter "."', [entry('INBOX', '.'), entry('INBOX.Sent', '.'), entry('INBOX.Sent.Old', '.')], [['INBOX', [['Sent', [['Old', []]]]]]]],
    ['no delimiter: every entry a root, whole names', [entry('A/B', null), entry('A', null)], [['A/B', []], ['A', []]]],
    ['parent missing from the list: a root with the last level as label', [entry('Archive/2023')], [['2023', []]]],
    [
      'a child listed before its parent still hangs under it, in list order',
      [entry('INBOX/B'), entry('INBOX'), entry('INBOX/A')],
      [['INBOX', [['B', []], ['A', []]]]],
    ],
    [
      'virtual folders are roots wherever the host put them',
      [
        { id: 'virtual_calendar', name: 'Calendar', count: 0, delimiter: null },
        entry('INBOX'),
        entry('INBOX/Team'),
        { id: 'virtual_contacts', name: 'Contacts', count: 0, delimiter: null },
      ],
      [['Calendar', []], ['INBOX', [['Team', []]]], ['Contacts', []]],
    ],
    ['an id without its delimiter is a root', [entry('INBOX'), entry('INBOXES')], [['INBOX', []], ['INBOXES', []]]],
    ['an empty delimiter counts as none', [entry('A', ''), entry('AB', '')], [['A', []], ['AB', []]]],
  ])('%s', (_, folders, expected) => {
    expect(shape(buildFolderTree(folders))).toEqual(expected);
  });

  it.each<[Partial<FolderEntry>, string]>([
    [{ id: 'INBOX/Work', name: 'INBOX/Work', delimiter: '/' }, 'Work'],
    [{ id: 'INBOX.Work.2024', name: 'INBOX.Work.2024', delimiter: '.' }, '2024'],
    [{ id: 'Work', name: 'Work', delimiter: '/' }, 'Work'],
    [{ id: 'AAMkAD==', name: 'Projects/Q1', delimiter: '/' }, 'Q1'],
    [{ id: 'virtual_tasks', name: 'Tasks', delimiter: null }, 'Tasks'],
    [{ id: 'x', name: 'Zeugnisse/Prüfungen', delimiter: '/' }, 'Prüfungen'],
    // Mailbox names come in modified UTF-7; Graph names (own ids) in plain text.
    [{ id: 'INBOX/Entw&APw-rfe', name: 'INBOX/Entw&APw-rfe', delimiter: '/' }, 'Entwürfe'],
    [{ id: 'AAMkAD==', name: 'R&D-Team', delimiter: '/' }, 'R&D-Team'],
  ])('label of %j is %j', (fields, label) => {
    expect(folderLabel({ ...entry('x'), ...fields })).toBe(label);
  });

  it.each<[string, string]>([
    ['INBOX', 'INBOX'],
    ['Entw&APw-rfe', 'Entwürfe'],
    ['&AMQ-rger &- Co', 'Ärger & Co'],
    ['&ZeVnLIqe-', '日本語'],
    ['&2D3eAA-', '😀'],
    ['Caf&AOk-/Men&APw-', 'Café/Menü'],
    // Not modified UTF-7: shown as it came.
    ['R&D-Team', 'R&D-Team'],
    ['Q&A', 'Q&A'],
    ['&AOk', '&AOk'],
    ['&2D0-', '&2D0-'],
    ['&AO/-', '&AO/-'],
  ])('mailbox %j reads %j', (name, text) => {
    expect(decodeMailboxName(name)).toBe(text);
  });

  it.each<[string[], string[]]>([
    [[], ['INBOX', 'Sent', 'Archive/2023']],
    [['INBOX'], ['INBOX', '  INBOX/Work', 'Sent', 'Archive/2023']],
    [['INBOX', 'INBOX/Work'], ['INBOX', '  INBOX/Work', '    INBOX/Work/2024', '    INBOX/Work/2025', 'Sent', 'Archive/2023']],
    // An expanded folder under a collapsed one stays hidden.
    [['INBOX/Work'], ['INBOX', 'Sent', 'Archive/2023']],
    [['Sent', 'Archive/2023', 'Unknown'], ['INBOX', 'Sent', 'Archive/2023']],
  ])('expanded %j draws %j', (expanded, lines) => {
    const roots = buildFolderTree(
      ['INBOX', 'INBOX/Work', 'INBOX/Work/2024', 'INBOX/Work/2025', 'Sent', 'Archive/2023'].map((id) => entry(id)),
    );
    const drawn = visibleTreeRows(roots, new Set(expanded));
    expect(drawn.map(({ node, depth }) => '  '.repeat(depth) + node.id)).toEqual(lines);
  });

  it('keeps every field of the entry on its node, the selection mark included', () => {
    const [root] = buildFolderTree([entry('INBOX', '/', { count: 7, isSelected: true })]);
    expect(root).toEqual({ id: 'INBOX', name: 'INBOX', count: 7, delimiter: '/', isSelected: true, subFolders: [] });
  });

  it('builds 5,000 folders with every one placed', () => {
    const folders: FolderEntry[] = [];
    for (let top = 0; top < 50; top += 1) {
      folders.push(entry(`F${top}`));
      for (let sub = 0; sub < 99; sub += 1) {
        folders.push(entry(`F${top}/S${sub}`));
      }
    }
    const roots = buildFolderTree(folders);
    expect(roots).toHaveLength(50);
    expect(roots.every((root) => root.subFolders.length === 99)).toBe(true);
  });
});

describe('selection', () => {
  const list = [
    entry('INBOX'),
    entry('INBOX/Work'),
    entry('INBOX/Work/2024'),
    entry('INBOXES'),
    entry('INBOX2'),
    entry('Sent'),
    entry('Lists', '.'),
    entry('Lists.Debian', '.'),
    entry('Lists/Other', '.'),
    entry('Notes', null),
    entry('Notes/Old', null),
  ];
  const marked = (folders: FolderEntry[]) => folders.filter((f) => f.isSelected).map((f) => f.id);

  it.each<[string, string[], string, string[]]>([
    ['ticking marks the entry and its descendants', [], 'INBOX', ['INBOX', 'INBOX/Work', 'INBOX/Work/2024']],
    ['a child alone', [], 'INBOX/Work', ['INBOX/Work', 'INBOX/Work/2024']],
    ['the entry\'s own delimiter', [], 'Lists', ['Lists', 'Lists.Debian']],
    ['"/" for an entry without a delimiter', [], 'Notes', ['Notes', 'Notes/Old']],
    ['unticking clears the entry alone', ['INBOX', 'INBOX/Work', 'INBOX/Work/2024'], 'INBOX', ['INBOX/Work', 'INBOX/Work/2024']],
    ['ticking again after unticking', ['INBOX/Work'], 'INBOX', ['INBOX', 'INBOX/Work', 'INBOX/Work/2024']],
    ['other marks stay', ['Sent'], 'INBOX/Work/2024', ['INBOX/Work/2024', 'Sent']],
  ])('%s', (_, before, id, after) => {
    const folders = list.map((f) => ({ ...f, isSelected: before.includes(f.id) }));
    const toggled = toggleFolderSelection(folders, id);
    expect(marked(toggled)).toEqual(after);
    expect(selectedCount(toggled)).toBe(after.length);
    // A new list of new entries; the old one is left as it was.
    expect(toggled).not.toBe(folders);
    expect(toggled.every((f, i) => f !== folders[i])).toBe(true);
    expect(marked(folders)).toEqual(before);
  });

  it('an unknown id changes nothing', () => {
    const folders = list.map((f) => ({ ...f }));
    expect(toggleFolderSelection(folders, 'Drafts')).toBe(folders);
  });
});

const row = (id: string | number, extra: Partial<EmailPreview> = {}): EmailPreview => ({
  id: String(id),
  from: 'Ann <ann@example.org>',
  subject: `Message ${id}`,
  date: 'Tue, 14 Jan 2025 10:22:33 +0000',
  size: '2.0 KB',
  ...extra,
});
const rows = (from: number, count: number) => Array.from({ length: count }, (_, i) => row(from + i));

function run(actions: MessageListAction[], state: MessageListState = initialMessageList): MessageListState {
  return actions.reduce(messageListReducer, state);
}

// An answered page of generation 1: its start, then its answer.
const page = (offset: number, answered: EmailPreview[]): MessageListAction[] => [
  { type: 'start', generation: 1, first: offset === 0 },
  { type: 'answer', generation: 1, first: offset === 0, offset, rows: answered },
];

describe('message list paging', () => {
  const opened = run([{ type: 'open', generation: 1 }]);

  it.each<[string, EmailPreview[][], { ids: number; nextOffset: number; morePages: boolean }]>([
    ['a full first page means more', [rows(0, 50)], { ids: 50, nextOffset: 50, morePages: true }],
    ['50, 50, 12 rows end the folder', [rows(0, 50), rows(50, 50), rows(100, 12)], { ids: 112, nextOffset: 112, morePages: false }],
    ['an empty first page ends at once', [[]], { ids: 0, nextOffset: 0, morePages: false }],
    ['49 rows end the folder', [rows(0, 49)], { ids: 49, nextOffset: 49, morePages: false }],
    [
      'repeated ids are left out but counted in the offset',
      [rows(0, 50), [...rows(45, 5), ...rows(50, 45)]],
      { ids: 95, nextOffset: 100, morePages: true },
    ],
    [
      'a full page with no new id ends a virtual folder',
      [rows(0, 50), rows(0, 50)],
      { ids: 50, nextOffset: 100, morePages: false },
    ],
    ['an empty further page keeps the offset', [rows(0, 50), []], { ids: 50, nextOffset: 50, morePages: false }],
  ])('%s', (_, answers, expected) => {
    let offset = 0;
    let state = opened;
    for (const answered of answers) {
      state = run(page(offset, answered), state);
      offset = state.nextOffset;
    }
    expect({ ids: state.rows.length, nextOffset: state.nextOffset, morePages: state.morePages }).toEqual(expected);
    expect(new Set(state.rows.map((r) => r.id)).size).toBe(state.rows.length);
    expect(state.loading || state.loadingMore).toBe(false);
  });

  it('keeps the load order and the first occurrence of a repeated row', () => {
    const first = rows(0, 50);
    const repeat = { ...row(49), subject: 'changed' };
    const state = run([...page(0, first), ...page(50, [repeat, row(50)])], opened);
    expect(state.rows.map((r) => r.id)).toEqual([...first.map((r) => r.id), '50']);
    expect(state.rows[49].subject).toBe('Message 49');
  });

  it('sets the flag of the load that runs and clears the error', () => {
    const failed = run([{ type: 'start', generation: 1, first: true }, { type: 'fail', generation: 1, error: 'boom' }], opened);
    expect(failed).toMatchObject({ loading: false, error: 'boom', rows: [] });
    expect(wantsNextPage(failed)).toBe(false);

    expect(run([{ type: 'start', generation: 1, first: true }], failed)).toMatchObject({ loading: true, loadingMore: false, error: null });
    const loaded = run(page(0, rows(0, 50)), opened);
    expect(wantsNextPage(loaded)).toBe(true);
    expect(run([{ type: 'start', generation: 1, first: false }], loaded)).toMatchObject({ loading: false, loadingMore: true });
  });

  it('a failed further page keeps the rows already loaded', () => {
    const state = run(
      [...page(0, rows(0, 50)), { type: 'start', generation: 1, first: false }, { type: 'fail', generation: 1, error: 'Connection reset' }],
      opened,
    );
    expect(state).toMatchObject({ error: 'Connection reset', nextOffset: 50, morePages: true, loadingMore: false });
    expect(state.rows).toHaveLength(50);
  });

  it('drops answers and failures of an earlier opening', () => {
    // Folder A's page is asked; then folder B opens (generation 2) and answers.
    let state = run([{ type: 'start', generation: 1, first: true }], opened);
    state = run(
      [
        { type: 'open', generation: 2 },
        { type: 'start', generation: 2, first: true },
      ],
      state,
    );
    const b = rows(100, 3);
    state = run([{ type: 'answer', generation: 2, first: true, offset: 0, rows: b }], state);
    const late = run(
      [
        { type: 'answer', generation: 1, first: true, offset: 0, rows: rows(0, 50) },
        { type: 'fail', generation: 1, error: 'late' },
        { type: 'start', generation: 1, first: false },
      ],
      state,
    );
    expect(late).toBe(state);
    expect(late.rows).toEqual(b);
  });

  it('opening clears rows, offset, error and flags', () => {
    const busy = run([...page(0, rows(0, 50)), { type: 'start', generation: 1, first: false }], opened);
    expect(run([{ type: 'open', generation: 2 }], busy)).toEqual({ ...initialMessageList, generation: 2 });
  });
});

describe('columns by folder kind', () => {
  it.each<[string, FolderKind]>([
    ['virtual_contacts', 'contact'],
    ['Contacts', 'contact'],
    ['virtual_calendar', 'calendar'],
    ['Team Calendar', 'calendar'],
    ['virtual_tasks', 'task'],
    ['Tasks', 'task'],
    ['virtual_journals', 'journal'],
    ['INBOX', 'mail'],
    ['Contact Calendar', 'contact'],
    ['Calendar Tasks', 'calendar'],
  ])('%s gives %s', (id, kind) => {
    expect(folderKind(id)).toBe(kind);
  });

  const mail = row('7', { from: 'Ann <ann@example.org>', subject: 'Invoice', date: 'Tue, 14 Jan 2025 10:22:33 +0000' });
  it.each<[FolderKind, EmailPreview, string[], unknown[]]>([
    ['mail', mail, ['From', 'Subject', 'Date', 'Size'], [
      { kind: 'text', text: 'Ann <ann@example.org>' },
      { kind: 'text', text: 'Invoice' },
      { kind: 'date', date: '14 Jan 2025', time: '10:22' },
    ]],
    ['contact', row('c', { subject: 'No Subject', from: 'No Email' }), ['Name', 'Email / Details', 'Company', 'Size'], [
      { kind: 'text', text: 'No Email' },
      { kind: 'text', text: '—' },
      { kind: 'text', text: 'Individual' },
    ]],
    ['contact', row('c', { subject: 'Ann Example', from: 'ann@example.org' }), ['Name', 'Email / Details', 'Company', 'Size'], [
      { kind: 'text', text: 'Ann Example' },
      { kind: 'text', text: 'ann@example.org' },
      { kind: 'text', text: 'Individual' },
    ]],
    ['calendar', row('e', { subject: 'Standup', date: '2025-01-14T10:00:00Z' }), ['Event Title', 'Start Date', 'Location', 'Size'], [
      { kind: 'text', text: 'Standup' },
      { kind: 'text', text: '2025-01-14T10:00:00Z' },
      { kind: 'text', text: 'Default Location' },
    ]],
    ['task', row('t', { subject: 'File taxes', date: '2025-04-15' }), ['Task Description', 'Status', 'Due Date', 'Size'], [
      { kind: 'text', text: 'File taxes' },
      { kind: 'status', text: 'Active' },
      { kind: 'text', text: '2025-04-15' },
    ]],
    ['journal', row('j', { subject: 'Ideas', from: 'OneNote', date: '2025-01-14T10:00:00Z' }), ['Journal Entry', 'Category', 'Date', 'Size'], [
      { kind: 'text', text: 'Ideas' },
      { kind: 'text', text: 'OneNote' },
      { kind: 'text', text: '2025-01-14T10:00:00Z' },
    ]],
  ])('%s columns', (kind, sample, headers, cells) => {
    const columns = COLUMNS[kind];
    expect(columns.map((c) => c.header)).toEqual(headers);
    expect(columns.reduce((sum, c) => sum + c.width, 0)).toBe(100);
    expect(columns.slice(0, 3).map((c) => c.cell(sample))).toEqual(cells);
  });

  it.each([
    ['Tue, 14 Jan 2025 10:22:33 +0000', '14 Jan 2025', '10:22'],
    ['Tue, 14 Jan 2025 9:05:00 -0500 (EST)', '14 Jan 2025', '9:05:'],
    ['2025-01-14T10:22:33Z', '2025-01-14T10:22:33Z', ''],
    ['14 Jan 2025 10:22:33', '14 Jan 2025 10:22:33', ''],
    ['', '', ''],
  ])('date %j: %j over %j', (date, day, time) => {
    expect(dateParts(date)).toEqual({ date: day, time });
  });

  it.each([
    ['0 B', ''],
    ['', ''],
    ['12.5 KB', '12.5 KB'],
    ['Unknown', 'Unknown'],
    ['734 B', '734 B'],
  ])('size %j shows %j', (size, shown) => {
    expect(sizeCellText(size)).toBe(shown);
  });
});

describe('splitter', () => {
  it.each([
    [240, 300, 300],
    [240, 160, 160],
    [240, 480, 480],
    [300, 100, 300],
    [300, 600, 300],
    [300, 159, 300],
    [300, 481, 300],
  ])('width %d, pointer at %d: %d', (width, x, after) => {
    expect(widthAfterMove(width, x)).toBe(after);
  });
});
