// Step "batch": the queue of accounts of batch mode, in queue order, with
// remove and clear. The table keeps no state of its own beyond which rows
// are in view: a queue imported from a large file draws only those.

import { Trash2, Upload, Users } from 'lucide-react';
import { useRef, useState, type SyntheticEvent } from 'react';
import { serverAndPort, signInNote } from '../batch/queue';
import type { BatchAccount } from '../wizard/types';
import { useVisibleRange } from '../ui/useVisibleRange';

export interface BatchQueueProps {
  accounts: BatchAccount[];
  /** Removes the entry at that position. */
  onRemove(index: number): void;
  /** Back to the sign-in step to add another account. */
  onAddMore(): void;
  /** Empties the queue. */
  onClear(): void;
}

const FALLBACK_ICON = 'imap.svg';

/**
 * The page's own image named after the provider id. An id from a CSV file
 * is outside input: one that is not a plain name (a path, an address) gets
 * the generic image instead of a request elsewhere.
 */
export function providerIcon(provider: string): string {
  return /^[a-z0-9][a-z0-9_-]*$/.test(provider) ? `${provider}.svg` : FALLBACK_ICON;
}

// A provider without an image of its own shows the generic IMAP one.
function showFallbackIcon(event: SyntheticEvent<HTMLImageElement>) {
  const image = event.currentTarget;
  if (!image.src.endsWith(`/${FALLBACK_ICON}`)) {
    image.src = FALLBACK_ICON;
  }
}

function EmptyQueue({ onAddMore }: { onAddMore(): void }) {
  return (
    <div
      className="flex flex-col items-center rounded-xl border-2 border-dashed border-brand-border px-8 py-14 text-center"
      data-testid="empty-queue"
    >
      <span className="flex h-14 w-14 items-center justify-center rounded-full bg-brand-accent/10 text-brand-accent">
        <Upload size={24} />
      </span>
      <p className="mt-4 text-base font-bold text-brand-primary">No Accounts Added Yet</p>
      <p className="mt-1 max-w-sm text-xs leading-relaxed text-brand-text-muted">
        Add accounts manually from the auth screen or use a CSV file to import multiple credentials at once.
      </p>
      <button type="button" className="primary mt-6 px-5 py-2 text-xs font-semibold" onClick={onAddMore}>
        Go to Authentication
      </button>
    </div>
  );
}

/** Height of one queue row in pixels; every row has it. */
const ROW_HEIGHT = 60;

function QueueTable({ accounts, onRemove, onClear }: Omit<BatchQueueProps, 'onAddMore'>) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [body, setBody] = useState<HTMLTableSectionElement | null>(null);
  const { first, last } = useVisibleRange(scrollRef, body, accounts.length, ROW_HEIGHT);
  return (
    <div className="flex min-h-0 flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-sm dark:border-slate-700/60">
      <div className="flex items-center justify-between border-b border-brand-border bg-brand-header-bg px-5 py-3 dark:border-slate-700/60">
        <p className="flex items-center gap-2 text-xs font-black uppercase tracking-wider text-brand-primary">
          Queued Accounts
          <span className="rounded-full bg-brand-accent/10 px-2 py-0.5 text-[10px] font-black text-brand-accent" data-testid="queue-count">
            {accounts.length}
          </span>
        </p>
        <button
          type="button"
          onClick={onClear}
          className="flex items-center gap-1.5 rounded-md px-2.5 py-1.5 text-xs font-semibold text-red-600 hover:bg-red-500/10 dark:text-red-400"
        >
          <Trash2 size={13} />
          Clear All
        </button>
      </div>
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-testid="queue-list">
        <table className="w-full table-fixed border-collapse text-left" data-rows={accounts.length}>
          <colgroup>
            <col style={{ width: '22%' }} />
            <col style={{ width: '36%' }} />
            <col style={{ width: '30%' }} />
            <col style={{ width: '12%' }} />
          </colgroup>
          <thead className="sticky top-0 z-10 bg-brand-card-bg">
            <tr className="border-b border-brand-border text-[10px] font-black uppercase tracking-widest text-brand-text-muted dark:border-slate-700/60">
              <th className="px-5 py-2.5 font-black">Provider</th>
              <th className="px-5 py-2.5 font-black">Email Identity</th>
              <th className="px-5 py-2.5 font-black">Server Details</th>
              <th className="px-5 py-2.5 text-right font-black">Actions</th>
            </tr>
          </thead>
          <tbody ref={setBody}>
            {first > 0 && <tr aria-hidden="true" style={{ height: first * ROW_HEIGHT }} />}
            {accounts.slice(first, last).map((account, offset) => {
              const index = first + offset;
              const note = signInNote(account);
              return (
                <tr
                  key={`${account.email}-${index}`}
                  style={{ height: ROW_HEIGHT }}
                  className="border-b border-brand-border last:border-b-0 hover:bg-brand-ghost-bg dark:border-slate-700/60"
                  data-testid="queue-row"
                  data-index={index}
                >
                  <td className="overflow-hidden px-5">
                    <span className="flex items-center gap-2.5">
                      <img
                        src={providerIcon(account.provider)}
                        alt=""
                        className="h-6 w-6 shrink-0"
                        onError={showFallbackIcon}
                        draggable={false}
                      />
                      <span className="truncate text-xs font-bold uppercase tracking-wider text-brand-secondary">{account.provider}</span>
                    </span>
                  </td>
                  <td className="overflow-hidden px-5">
                    <p className="truncate text-sm font-medium text-brand-primary" title={account.email}>
                      {account.email}
                    </p>
                    {note !== null && (
                      <p
                        className={`mt-0.5 truncate text-[10px] font-semibold ${
                          note.failed ? 'text-red-500' : 'text-brand-text-muted'
                        }`}
                        data-testid="sign-in-note"
                      >
                        {note.text}
                      </p>
                    )}
                  </td>
                  <td className="overflow-hidden px-5">
                    <p className="truncate font-mono text-xs text-brand-secondary">{serverAndPort(account.credentials)}</p>
                    <p
                      className={`mt-0.5 text-[10px] font-bold uppercase tracking-wider ${
                        account.credentials.useSsl ? 'text-brand-success' : 'text-amber-500'
                      }`}
                    >
                      {account.credentials.useSsl ? 'SSL Secured' : 'Unsecured'}
                    </p>
                  </td>
                  <td className="px-5 text-right">
                    <button
                      type="button"
                      aria-label={`Remove ${account.email}`}
                      onClick={() => onRemove(index)}
                      className="inline-flex h-8 w-8 items-center justify-center rounded-full text-brand-text-muted hover:bg-red-500/10 hover:text-red-600"
                    >
                      <Trash2 size={15} />
                    </button>
                  </td>
                </tr>
              );
            })}
            {last < accounts.length && <tr aria-hidden="true" style={{ height: (accounts.length - last) * ROW_HEIGHT }} />}
          </tbody>
        </table>
      </div>
    </div>
  );
}

export function BatchQueue(props: BatchQueueProps) {
  return (
    <div className="flex min-w-0 flex-1 flex-col overflow-hidden px-8 py-6" data-testid="screen" data-screen="BatchQueue">
      <div className="mb-5 flex items-start gap-3">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-brand-accent/10 text-brand-accent">
          <Users size={20} />
        </span>
        <div>
          <h2 className="text-lg font-bold tracking-tight text-brand-primary">Batch Queue Management</h2>
          <p className="text-xs text-brand-text-muted">Manage multiple account sources for bulk processing.</p>
        </div>
      </div>
      {props.accounts.length === 0 ? (
        <EmptyQueue onAddMore={props.onAddMore} />
      ) : (
        <QueueTable accounts={props.accounts} onRemove={props.onRemove} onClear={props.onClear} />
      )}
    </div>
  );
}
