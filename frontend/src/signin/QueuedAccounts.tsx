// The queued accounts of batch mode, behind a badge button at the top right
// of the sign-in area.

import { CheckCircle2, ChevronDown, Users } from 'lucide-react';
import { useState } from 'react';
import { serverAndPort } from '../batch/queue';
import type { BatchAccount } from '../wizard/types';

export function QueuedAccounts({ accounts }: { accounts: readonly BatchAccount[] }) {
  const [open, setOpen] = useState(false);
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
          aria-label="Authenticated Accounts"
        >
          <p className="border-b border-brand-border bg-brand-header-bg/50 px-4 py-2.5 text-[10px] font-black uppercase tracking-widest text-brand-text-muted">
            Authenticated Accounts ({accounts.length})
          </p>
          <div className="max-h-72 overflow-y-auto py-1">
            {accounts.map((account, index) => (
              <div key={`${account.email}-${index}`} role="listitem" className="flex items-start gap-2.5 px-4 py-2 hover:bg-brand-ghost-bg">
                <CheckCircle2 size={15} className="mt-0.5 shrink-0 text-green-500" />
                <div className="min-w-0">
                  <p className="truncate text-xs font-semibold text-brand-primary">{account.email}</p>
                  <p className="truncate font-mono text-[10px] text-brand-text-muted">{serverAndPort(account.credentials)}</p>
                </div>
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
