// The folder tree of the preview step, built from the flat list the host
// answered, and the selection marks on that list. Both run in one pass over
// the list with a map by id, so a list of thousands of folders stays quick.

import type { ImapFolder } from '../services/records';
import { decodeMailboxName } from './mailboxName';

/** A folder of the signed-in account with the preview step's selection mark. */
export interface FolderEntry extends ImapFolder {
  isSelected?: boolean;
}

/** A folder entry with its child nodes. */
export interface FolderNode extends FolderEntry {
  subFolders: FolderNode[];
}

// A delimiter the server listed; an empty text counts as none.
function delimiterOf(entry: FolderEntry): string | null {
  return entry.delimiter ? entry.delimiter : null;
}

/** The `id` of the entry's parent: the id up to its last delimiter; empty when it has none. */
function parentId(entry: FolderEntry): string {
  const delimiter = delimiterOf(entry);
  if (delimiter === null) {
    return '';
  }
  const at = entry.id.lastIndexOf(delimiter);
  return at < 0 ? '' : entry.id.slice(0, at);
}

// An IMAP folder's name is its mailbox name, the same text as its id, in
// modified UTF-7; Graph and virtual folders have ids of their own and names
// in plain text.
function shownName(entry: FolderEntry, name: string): string {
  return entry.id === entry.name ? decodeMailboxName(name) : name;
}

/** The whole name as the user reads it. */
export function folderTitle(entry: FolderEntry): string {
  return shownName(entry, entry.name);
}

/** The text drawn for an entry: its `name` after the last delimiter, as the user reads it. */
export function folderLabel(entry: FolderEntry): string {
  const delimiter = delimiterOf(entry);
  const at = delimiter === null ? -1 : entry.name.lastIndexOf(delimiter);
  return shownName(entry, at < 0 ? entry.name : entry.name.slice(at + delimiter!.length));
}

/**
 * The roots of the tree. A node hangs under the entry whose `id` is its
 * parent id; without such an entry it is a root. Roots and children keep the
 * list's order.
 */
export function buildFolderTree(folders: readonly FolderEntry[]): FolderNode[] {
  const nodes = folders.map((entry): FolderNode => ({ ...entry, subFolders: [] }));
  const byId = new Map<string, FolderNode>();
  for (const node of nodes) {
    if (!byId.has(node.id)) {
      byId.set(node.id, node);
    }
  }
  const roots: FolderNode[] = [];
  for (const node of nodes) {
    const parent = parentId(node);
    const owner = parent === '' ? undefined : byId.get(parent);
    if (owner !== undefined) {
      owner.subFolders.push(node);
    } else {
      roots.push(node);
    }
  }
  return roots;
}

/**
 * The list after a click on the check box of `id`: a selected entry is
 * cleared alone (its descendants keep their marks); an unselected one is
 * marked together with every entry below it, found by the entry's id and
 * delimiter ("/" when it has none), so "INBOX" never takes "INBOX2" along.
 * An unknown id gives the same list back.
 */
export function toggleFolderSelection(folders: FolderEntry[], id: string): FolderEntry[] {
  const entry = folders.find((folder) => folder.id === id);
  if (entry === undefined) {
    return folders;
  }
  if (entry.isSelected) {
    return folders.map((folder) => (folder.id === id ? { ...folder, isSelected: false } : { ...folder }));
  }
  const prefix = entry.id + (delimiterOf(entry) ?? '/');
  return folders.map((folder) =>
    folder.id === id || folder.id.startsWith(prefix) ? { ...folder, isSelected: true } : { ...folder },
  );
}

export function selectedCount(folders: readonly FolderEntry[]): number {
  let count = 0;
  for (const folder of folders) {
    if (folder.isSelected) {
      count += 1;
    }
  }
  return count;
}

/** One drawn line of the tree. */
export interface TreeRow {
  node: FolderNode;
  /** 0 for a root. */
  depth: number;
}

/** The lines the tree draws, top to bottom: every root, and the children of each expanded node. */
export function visibleTreeRows(roots: readonly FolderNode[], expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const stack: TreeRow[] = [...roots].reverse().map((node) => ({ node, depth: 0 }));
  while (stack.length > 0) {
    const row = stack.pop()!;
    rows.push(row);
    if (row.node.subFolders.length > 0 && expanded.has(row.node.id)) {
      for (let i = row.node.subFolders.length - 1; i >= 0; i -= 1) {
        stack.push({ node: row.node.subFolders[i], depth: row.depth + 1 });
      }
    }
  }
  return rows;
}
