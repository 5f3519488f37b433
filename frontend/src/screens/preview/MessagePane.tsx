// The message pane of the folder view: the quick search, the filter
// buttons and the account picker over the message table of the open folder,
// with the states of its paging (first page, further pages, the end).

import { Filter, LoaderCircle, Search, X } from 'lucide-react';
import type { RefObject } from 'react';
import type { EmailPreview } from '../../services/records';
import type { BatchAccount } from '../../wizard/types';
import { AccountPicker } from './AccountPicker';
import type { FolderKind } from './columns';
import type { MessageListState } from './messageList';
import { MessageTable } from './MessageTable';

export interface MessagePaneProps {
  list: MessageListState;
  /** The rows that pass the quick search and the filters. */
  shown: readonly EmailPreview[];
  emptyText: string | null;
  kind: FolderKind;
  openFolder: string;
  quickSearch: string;
  onQuickSearch(text: string): void;
  /** Filters are in force. */
  filtered: boolean;
  onOpenFilters(): void;
  onClearFilters(): void;
  /** The queue in batch mode; null for one account. */
  accounts: BatchAccount[] | null;
  accountIndex: number;
  onPickAccount(index: number): void;
  scrollRef: RefObject<HTMLDivElement | null>;
  markerRef: RefObject<HTMLDivElement | null>;
  onOpenMessage(row: EmailPreview): void;
}

export function MessagePane(props: MessagePaneProps) {
  const { list, shown, emptyText, kind, openFolder, quickSearch, filtered, scrollRef, markerRef } = props;
  const firstLoading = list.loading;
  return (
    <section className="flex min-w-0 flex-1 flex-col bg-brand-bg">
      <div className="flex h-10 shrink-0 items-center gap-2 border-b border-brand-border bg-brand-sidebar px-3">
        <div className="relative w-full max-w-xs">
          <Search size={13} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-brand-text-muted" />
          <input
            type="text"
            className="!py-1 !pl-8 !pr-2.5 text-xs"
            placeholder="Search..."
            value={quickSearch}
            onChange={(event) => props.onQuickSearch(event.target.value)}
            aria-label="Search the loaded messages"
          />
        </div>
        <button
          type="button"
          onClick={props.onOpenFilters}
          className={`flex shrink-0 items-center gap-1.5 rounded-md border px-2.5 py-1 text-[11px] font-semibold ${
            filtered
              ? 'border-brand-accent bg-brand-accent/5 text-brand-accent'
              : 'border-brand-border text-brand-secondary hover:border-brand-accent/40'
          }`}
          data-testid="filter-button"
          data-active={filtered}
        >
          <Filter size={12} />
          Filter
        </button>
        {filtered && (
          <button
            type="button"
            title="Clear Filters"
            aria-label="Clear Filters"
            onClick={props.onClearFilters}
            className="shrink-0 rounded-md p-1 text-brand-text-muted hover:bg-red-500/10 hover:text-red-500"
          >
            <X size={14} />
          </button>
        )}
        <div className="ml-auto flex shrink-0 items-center gap-3">
          {firstLoading && <LoaderCircle size={14} className="animate-spin text-brand-accent" data-testid="toolbar-spinner" />}
          {props.accounts !== null && <AccountPicker accounts={props.accounts} current={props.accountIndex} onPick={props.onPickAccount} />}
        </div>
      </div>

      <div ref={scrollRef} className="relative min-h-0 flex-1 overflow-y-auto" data-testid="message-list">
        {list.error !== null && (
          <p className="border-b border-red-500/20 bg-red-500/5 px-4 py-2 text-xs font-bold text-red-500" role="alert">
            {list.error}
          </p>
        )}
        <MessageTable
          kind={kind}
          folder={openFolder}
          rows={shown}
          scrollRef={scrollRef}
          emptyText={emptyText}
          onOpen={props.onOpenMessage}
        />
        {firstLoading && list.rows.length === 0 && (
          <div className="flex flex-col items-center justify-center gap-3 py-20" data-testid="fetching">
            <span className="spinner inline-block h-9 w-9" />
            <p className="text-xs font-semibold text-brand-text-muted">Fetching Messages...</p>
          </div>
        )}
        {(list.loading || list.loadingMore) && list.rows.length > 0 && (
          <div className="flex items-center justify-center gap-2 py-3 text-[11px] font-medium text-brand-text-muted">
            <LoaderCircle size={13} className="animate-spin text-brand-accent" />
            Loading more messages...
          </div>
        )}
        {!list.morePages && list.rows.length > 0 && (
          <p className="py-3 text-center text-[10px] font-semibold uppercase tracking-wider text-brand-text-muted" data-testid="list-end">
            No more messages in this folder
          </p>
        )}
        <div ref={markerRef} className="h-4" aria-hidden="true" data-testid="end-marker" />
      </div>
    </section>
  );
}
