// The head of the side panel in batch mode: the CSV template and the bulk
// import.

import { Download } from 'lucide-react';

export interface BatchPanelProps {
  importing: boolean;
  onTemplate(): void;
  onImport(): void;
}

export function BatchPanel({ importing, onTemplate, onImport }: BatchPanelProps) {
  return (
    <div className="border-b border-brand-border p-3" data-testid="batch-panel">
      <div className="flex items-baseline justify-between px-1">
        <p className="text-xs font-black uppercase tracking-wider text-brand-primary">Batch Queue</p>
        <p className="text-[9px] font-bold uppercase tracking-widest text-brand-accent">Sequential Mode</p>
      </div>
      <div className="mt-2.5 grid grid-cols-2 gap-2">
        <button
          type="button"
          className="secondary flex items-center justify-center gap-1.5 px-2 py-1.5 text-[11px] font-bold"
          title="Download CSV Template"
          onClick={onTemplate}
        >
          <Download size={13} />
          Template
        </button>
        <button
          type="button"
          className="secondary flex items-center justify-center gap-1.5 px-2 py-1.5 text-[11px] font-bold disabled:opacity-50"
          title="Bulk Import CSV"
          onClick={onImport}
          disabled={importing}
        >
          <img src="csv.svg" alt="" className="h-3.5 w-3.5" draggable={false} />
          {importing ? 'Importing..' : 'Bulk Import'}
        </button>
      </div>
    </div>
  );
}
