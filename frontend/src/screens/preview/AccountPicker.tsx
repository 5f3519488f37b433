// Batch mode: which queued account the folder view works on. The list may
// hold a whole imported file of accounts: only the lines in view are drawn.

import { ChevronDown, Users } from 'lucide-react';
import { useRef, useState } from 'react';
import { folderScope, folderScopeText } from '../../wizard/rules';
import type { BatchAccount } from '../../wizard/types';
import { useVisibleRange } from '../../ui/useVisibleRange';

export interface AccountPickerProps {
  accounts: readonly BatchAccount[];
  current: number;
  onPick(index: number): void;
}

/** Height of one line of the list in pixels. */
const LINE_HEIGHT = 34;

function AccountList({ accounts, current, onPick }: AccountPickerProps) {
  const scrollRef = useRef<HTMLUListElement>(null);
  const [start, setStart] = useState<HTMLLIElement | null>(null);
  const { first, last } = useVisibleRange(scrollRef, start, accounts.length, LINE_HEIGHT);
  return (
    <ul ref={scrollRef} role="listbox" className="max-h-72 overflow-y-auto py-1" data-testid="account-list">
      <li ref={setStart} aria-hidden="true" style={{ height: first * LINE_HEIGHT }} />
      {accounts.slice(first, last).map((account, offset) => {
        const index = first + offset;
        const failed = account.signIn?.state === 'failed';
        return (
          <li
            key={`${index}:${account.email}`}
            role="option"
            aria-selected={index === current}
            aria-posinset={index + 1}
            aria-setsize={accounts.length}
            style={{ height: LINE_HEIGHT }}
            className={`flex cursor-pointer items-center gap-2 px-3 text-xs ${
              index === current ? 'bg-brand-accent/5 text-brand-accent' : 'text-brand-secondary hover:bg-brand-accent/5'
            }`}
            onClick={() => onPick(index)}
          >
            <span className="min-w-0 flex-1 truncate font-medium">{account.email}</span>
            <span className={`shrink-0 text-[10px] font-semibold ${failed ? 'text-red-500' : 'text-brand-text-muted'}`}>
              {failed ? 'Sign-in failed' : folderScopeText(folderScope(account))}
            </span>
          </li>
        );
      })}
      <li aria-hidden="true" style={{ height: (accounts.length - last) * LINE_HEIGHT }} />
    </ul>
  );
}

export function AccountPicker({ accounts, current, onPick }: AccountPickerProps) {
  const [open, setOpen] = useState(false);
  const entry = accounts[current];
  return (
    <div className="relative">
      <button
        type="button"
        onClick={() => setOpen((value) => !value)}
        className="flex items-center gap-2 rounded-md border border-brand-border bg-brand-card-bg px-2.5 py-1 text-[11px] font-semibold text-brand-secondary hover:border-brand-accent/40"
        aria-haspopup="listbox"
        aria-expanded={open}
        data-testid="account-picker"
      >
        <Users size={13} className="text-brand-accent" />
        <span className="max-w-[150px] truncate">{entry?.email}</span>
        <span className="rounded-full bg-brand-accent/10 px-1.5 py-px text-[9px] font-bold text-brand-accent">
          {`${current + 1}/${accounts.length}`}
        </span>
        <ChevronDown size={13} className={`transition-transform duration-200 ${open ? 'rotate-180' : ''}`} />
      </button>
      {open && (
        <div className="absolute right-0 top-full z-50 mt-1.5 w-72 overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-xl">
          <p className="border-b border-brand-border px-3 py-2 text-[10px] font-bold uppercase tracking-wider text-brand-text-muted">
            Select Account to Configure
          </p>
          <AccountList
            accounts={accounts}
            current={current}
            onPick={(index) => {
              setOpen(false);
              onPick(index);
            }}
          />
        </div>
      )}
    </div>
  );
}
