// The export screen's two tabs: files in a format, or a migration target.

import { Download, Share2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { choiceClass, SelectionMark } from '../../ui/parts';
import type { ExportTab } from './options';

const TABS: readonly { value: ExportTab; label: string; icon: ReactNode }[] = [
  { value: 'export', label: 'Backup to File Formats', icon: <Download size={15} /> },
  { value: 'migration', label: 'Migrate to Email Client', icon: <Share2 size={15} /> },
];

export function ExportTabs({ tab, locked, onSelect }: { tab: ExportTab; locked: boolean; onSelect(tab: ExportTab): void }) {
  return (
    <div className="flex gap-3" role="tablist" aria-label="Export kind">
      {TABS.map(({ value, label, icon }) => {
        const active = tab === value;
        return (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={active}
            disabled={locked}
            onClick={() => onSelect(value)}
            className={`flex items-center gap-2.5 rounded-lg border px-4 py-2 text-xs font-bold disabled:cursor-not-allowed disabled:opacity-50 ${choiceClass(
              active,
            )} ${active ? 'text-brand-accent' : 'text-brand-secondary'}`}
          >
            <SelectionMark selected={active} />
            {icon}
            {label}
          </button>
        );
      })}
    </div>
  );
}
