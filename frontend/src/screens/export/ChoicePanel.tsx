// The export screen's left column: the formats of the export tab or the
// targets of the migration tab, with their search field.

import { ClipboardList } from 'lucide-react';
import { SearchField } from '../../ui/parts';
import { FormatGrid } from './FormatGrid';
import type { ExportTab } from './options';
import { TargetGrid } from './TargetGrid';

export interface ChoicePanelProps {
  tab: ExportTab;
  locked: boolean;
  search: string;
  onSearch(text: string): void;
  formatId: string | null;
  onSelectFormat(id: string): void;
  targetId: string;
  onSelectTarget(id: string): void;
}

export function ChoicePanel(props: ChoicePanelProps) {
  const { tab, locked, search } = props;
  return (
    <section className="col-span-4 flex min-h-0 flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900 shadow-sm">
      <div className="flex items-center gap-2 border-b border-brand-border px-3 py-2.5">
        <ClipboardList size={15} className="shrink-0 text-brand-accent" />
        <h3 className="min-w-0 flex-1 truncate text-[11px] font-bold uppercase tracking-wide text-brand-primary">
          {tab === 'export' ? 'Output Format' : 'Migration Target'}
        </h3>
        <SearchField value={search} onChange={props.onSearch} disabled={locked} label={tab === 'export' ? 'Search formats' : 'Search targets'} />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-3">
        {tab === 'export' ? (
          <FormatGrid search={search} selected={props.formatId} locked={locked} onSelect={props.onSelectFormat} />
        ) : (
          <TargetGrid search={search} selected={props.targetId} locked={locked} onSelect={props.onSelectTarget} />
        )}
      </div>
    </section>
  );
}
