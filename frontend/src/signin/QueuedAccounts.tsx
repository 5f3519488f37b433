// The queued accounts of batch mode, behind a badge button at the top right
// of the sign-in area. An account imported from a file has not signed in
// yet and is not marked as if it had; only the lines in view are drawn.

import { CheckCircle2, ChevronDown, Circle, Users, XCircle } from 'lucide-react';
import { useRef, useState } from 'react';
import { isSignedIn, serverAndPort, signInNote } from '../batch/queue';
import { useVisibleRange } from '../ui/useVisibleRange';
import type { BatchAccount } from '../wizard/types';

/** Height of one line of the list in pixels. */
const LINE_HEIGHT = 48;

function AccountLines({ accounts }: { accounts: readonly BatchAccount[] }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [start, setStart] = useState<HTMLDivElement | null>(null);
  const { first, last } = useVisibleRange(scrollRef, start, accounts.length, LINE_HEIGHT);
  return (
    <div ref={scrollRef} className="max-h-72 overflow-y-auto py-1">
      <div ref={setStart} aria-hidden="true" style={{ height: first * LINE_HEIGHT }} />
      {accounts.slice(first, last).map((account, offset) => {
        const note = signInNote(account);
        return (
          <div
            key={`${account.email}-${first + offset}`}
            role="listitem"
            style={{ height: LINE_HEIGHT }}
            className="flex items-start gap-2.5 px-4 py-2 hover:bg-brand-ghost-bg"
          >
            {note === null ? (
              <CheckCircle2 size={15} className="mt-0.5 shrink-0 text-green-500" aria-label="Signed in" />
            ) : note.failed ? (
              <XCircle size={15} className="mt-0.5 shrink-0 text-red-500" aria-label={note.text} />
            ) : (
              <Circle size={15} className="mt-0.5 shrink-0 text-brand-text-muted" aria-label={note.text} />
            )}
            <div className="min-w-0">
              <p className="truncate text-xs font-semibold text-brand-primary">{account.email}</p>
              <p className="truncate font-mono text-[10px] text-brand-text-muted">
                {serverAndPort(account.credentials)}
                {note !== null && <span className={`font-sans ${note.failed ? 'text-red-500' : ''}`}>{` \u00b7 ${note.text}`}</span>}
              </p>
            </div>
          </div>
        );
      })}
      <div aria-hidden="true" style={{ height: (accounts.length - last) * LINE_HEIGHT }} />
    </div>
  );
}

export function QueuedAccounts({ accounts }: { accounts: readonly BatchAccount[] }) {
  const [open, setOpen] = useState(false);
  // Only signed-in accounts are called authenticated.
  const caption = accounts.every(isSignedIn) ? 'Authenticated Accounts' : 'Queued Accounts';
  if (accounts.length === 0) {
    return null;
  }
  return (
    <div className="absolute right-6 top-5 z-50" data-testid="queued-accounts">
      <button
        type="button"
        onClick={() => setOpen((shown) => !shown)}
        aria-expanded={open}
        className="flex items-center gap-2 rounded-full border border-brand-border bg-brand-card-bg py-1.5 pl-2 pr-3 text-xs font-bold text-brand-secondary shadow-sm hover:border-brand-accent/30"
      >
        <span className="relative flex h-6 w-6 items-center justify-center rounded-full bg-brand-accent/10 text-brand-accent">
          <Users size={14} />
          <span
            className="absolute -right-1.5 -top-1.5 flex h-4 min-w-[16px] items-center justify-center rounded-full bg-brand-accent px-1 text-[9px] font-black text-white"
            data-testid="queue-badge"
          >
            {accounts.length}
          </span>
        </span>
        Queued Accounts
        <ChevronDown size={14} className={`transition-transform ${open ? 'rotate-180' : ''}`} />
      </button>
      {open && (
        <div
          className="absolute right-0 mt-2 w-80 overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-xl"
          role="list"
          aria-label={caption}
        >
          <p className="border-b border-brand-border bg-brand-header-bg/50 px-4 py-2.5 text-[10px] font-black uppercase tracking-widest text-brand-text-muted">
            {`${caption} (${accounts.length})`}
          </p>
          <AccountLines accounts={accounts} />
        </div>
      )}
    </div>
  );
}
