// The message table of the open folder: the columns of the folder's kind, a
// header that stays in place, and the rows that pass the filters. Only the
// rows near the visible part of the list are in the document; two spacer
// rows stand in for the rest.

import { useState, type RefObject } from 'react';
import type { EmailPreview } from '../../services/records';
import { COLUMNS, sizeCellText, type Cell, type FolderKind } from './columns';
import { useVisibleRange } from '../../ui/useVisibleRange';

/** Height of one row in pixels; every row has it, whatever its content. */
export const ROW_HEIGHT = 44;

export interface MessageTableProps {
  kind: FolderKind;
  /** `id` of the open folder: with a row's own `id` it names the row. */
  folder: string;
  rows: readonly EmailPreview[];
  /** The scrolling list that holds the table. */
  scrollRef: RefObject<HTMLDivElement | null>;
  /** Text of the one cell shown when no row passes; none while that would be wrong. */
  emptyText: string | null;
  onOpen(row: EmailPreview): void;
}

function CellContent({ cell, first }: { cell: Cell; first: boolean }) {
  switch (cell.kind) {
    case 'date':
      return (
        <div className="min-w-0">
          <div className="truncate text-xs font-bold text-brand-secondary">{cell.date}</div>
          {cell.time !== '' && (
            <div className="text-[9px] font-semibold uppercase tracking-wider text-brand-text-muted">{cell.time}</div>
          )}
        </div>
      );
    case 'status':
      return (
        <span className="rounded-full bg-green-500/10 px-2 py-0.5 text-[10px] font-bold uppercase tracking-wide text-green-600">
          {cell.text}
        </span>
      );
    case 'text':
      return (
        <div
          className={`truncate ${first ? 'font-medium text-brand-primary group-hover:text-brand-accent' : 'text-brand-secondary'}`}
          title={cell.text}
        >
          {cell.text}
        </div>
      );
  }
}

export function MessageTable({ kind, folder, rows, scrollRef, emptyText, onOpen }: MessageTableProps) {
  const columns = COLUMNS[kind];
  const [body, setBody] = useState<HTMLTableSectionElement | null>(null);
  const { first, last } = useVisibleRange(scrollRef, body, rows.length, ROW_HEIGHT);
  const shown = rows.slice(first, last);

  return (
    <table
      className="w-full table-fixed border-collapse text-left"
      data-testid="message-table"
      data-kind={kind}
      data-rows={rows.length}
    >
      <colgroup>
        {columns.map((column) => (
          <col key={column.header} style={{ width: `${column.width}%` }} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {columns.map((column, index) => (
            <th
              key={column.header}
              scope="col"
              className={`sticky top-0 z-10 h-8 border-b border-brand-border bg-brand-table-head px-3 text-[10px] font-bold uppercase tracking-wider text-brand-text-muted ${
                index === columns.length - 1 ? 'text-right' : ''
              }`}
            >
              {column.header}
            </th>
          ))}
        </tr>
      </thead>
      <tbody ref={setBody}>
        {rows.length === 0 && emptyText !== null && (
          <tr>
            <td colSpan={4} className="px-3 py-16 text-center text-xs font-medium text-brand-text-muted" data-testid="empty-list">
              {emptyText}
            </td>
          </tr>
        )}
        {first > 0 && <tr aria-hidden="true" style={{ height: first * ROW_HEIGHT }} />}
        {shown.map((row) => (
          <tr
            key={`${folder}\u0000${row.id}`}
            className="group cursor-pointer border-b border-brand-border/60 text-xs transition-colors hover:bg-brand-accent/5"
            style={{ height: ROW_HEIGHT }}
            onClick={() => onOpen(row)}
            data-testid="message-row"
            data-row-id={row.id}
          >
            {columns.slice(0, 3).map((column, index) => (
              <td key={column.header} className="overflow-hidden px-3">
                <CellContent cell={column.cell(row)} first={index === 0} />
              </td>
            ))}
            <td className="overflow-hidden whitespace-nowrap px-3 text-right font-mono text-[11px] text-brand-text-muted">
              {sizeCellText(row.size)}
            </td>
          </tr>
        ))}
        {last < rows.length && <tr aria-hidden="true" style={{ height: (rows.length - last) * ROW_HEIGHT }} />}
      </tbody>
    </table>
  );
}
