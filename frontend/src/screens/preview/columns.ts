// What the message table shows for each kind of folder: the kind from the
// folder's id, the four columns with their header texts and widths, and the
// cell texts of a row.

import type { EmailPreview } from '../../services/records';

export type FolderKind = 'contact' | 'calendar' | 'task' | 'journal' | 'mail';

// Tested in this order against the id in lower case; any folder can match,
// virtual or not ("Team Calendar" gets the calendar columns).
const KIND_WORDS: ReadonlyArray<[string, FolderKind]> = [
  ['contact', 'contact'],
  ['calendar', 'calendar'],
  ['task', 'task'],
  ['journal', 'journal'],
];

export function folderKind(folderId: string): FolderKind {
  const id = folderId.toLowerCase();
  return KIND_WORDS.find(([word]) => id.includes(word))?.[1] ?? 'mail';
}

/** One cell's content: plain text, or the mail date's two lines, or a status pill. */
export type Cell =
  | { kind: 'text'; text: string }
  | { kind: 'date'; date: string; time: string }
  | { kind: 'status'; text: string };

export interface Column {
  header: string;
  /** Share of the table's width, in per cent. */
  width: number;
  cell(row: EmailPreview): Cell;
}

/** The date part and the time part of a row's `date` text, as the table shows them. */
export function dateParts(date: string): { date: string; time: string } {
  const pieces = date.split(' ');
  if (pieces.length < 5) {
    return { date, time: '' };
  }
  return { date: pieces.slice(1, 4).join(' '), time: pieces[4].slice(0, 5) };
}

const text = (value: string): Cell => ({ kind: 'text', text: value });

// The size is always the last column; its cell is drawn by the table.
const SIZE: Column = { header: 'Size', width: 10, cell: (row) => text(row.size) };

export const COLUMNS: Readonly<Record<FolderKind, readonly Column[]>> = {
  contact: [
    { header: 'Name', width: 30, cell: (row) => text(row.subject === 'No Subject' ? row.from : row.subject) },
    { header: 'Email / Details', width: 40, cell: (row) => text(row.from === 'No Email' ? '—' : row.from) },
    { header: 'Company', width: 20, cell: () => text('Individual') },
    SIZE,
  ],
  calendar: [
    { header: 'Event Title', width: 40, cell: (row) => text(row.subject) },
    { header: 'Start Date', width: 25, cell: (row) => text(dateParts(row.date).date) },
    { header: 'Location', width: 25, cell: () => text('Default Location') },
    SIZE,
  ],
  task: [
    { header: 'Task Description', width: 50, cell: (row) => text(row.subject) },
    { header: 'Status', width: 20, cell: () => ({ kind: 'status', text: 'Active' }) },
    { header: 'Due Date', width: 20, cell: (row) => text(dateParts(row.date).date) },
    SIZE,
  ],
  // A note's title, the note service's name, the date.
  journal: [
    { header: 'Journal Entry', width: 40, cell: (row) => text(row.subject) },
    { header: 'Category', width: 30, cell: (row) => text(row.from) },
    { header: 'Date', width: 20, cell: (row) => text(dateParts(row.date).date) },
    SIZE,
  ],
  mail: [
    { header: 'From', width: 20, cell: (row) => text(row.from) },
    { header: 'Subject', width: 55, cell: (row) => text(row.subject) },
    { header: 'Date', width: 15, cell: (row) => ({ kind: 'date', ...dateParts(row.date) }) },
    SIZE,
  ],
};

/** The size cell's text: blank for an empty size or "0 B". */
export function sizeCellText(size: string): string {
  return size === '' || size === '0 B' ? '' : size;
}
