// Batch mode: which queued account the folder view works on.

import { ChevronDown, Users } from 'lucide-react';
import { useState } from 'react';
import type { BatchAccount } from '../../wizard/types';
import { selectedCount } from './folderTree';

export interface AccountPickerProps {
  accounts: readonly BatchAccount[];
  current: number;
  onPick(index: number): void;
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
          <ul role="listbox" className="max-h-72 overflow-y-auto py-1">
            {accounts.map((account, index) => (
              <li
                key={`${index}:${account.email}`}
                role="option"
                aria-selected={index === current}
                className={`flex cursor-pointer items-center gap-2 px-3 py-2 text-xs ${
                  index === current ? 'bg-brand-accent/5 text-brand-accent' : 'text-brand-secondary hover:bg-brand-accent/5'
                }`}
                onClick={() => {
                  setOpen(false);
                  onPick(index);
                }}
              >
                <span className="min-w-0 flex-1 truncate font-medium">{account.email}</span>
                <span className="shrink-0 text-[10px] font-semibold text-brand-text-muted">
                  {`${selectedCount(account.folders ?? [])} selected`}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
