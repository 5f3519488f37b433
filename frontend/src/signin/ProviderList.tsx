// The source providers in the side panel: a click selects one.

import type { ProviderRow } from '../catalogues/providerRow';

export interface ProviderListProps {
  providers: readonly ProviderRow[];
  selected: string;
  onSelect(id: string): void;
}

export function ProviderList({ providers, selected, onSelect }: ProviderListProps) {
  return (
    <div className="flex flex-col gap-1 p-3">
      <p className="px-2 pb-1 text-[10px] font-black uppercase tracking-widest text-brand-text-muted">Source</p>
      {providers.map((row) => {
        const isSelected = row.id === selected;
        return (
          <button
            key={row.id}
            type="button"
            onClick={() => onSelect(row.id)}
            aria-pressed={isSelected}
            className={`flex items-center gap-3 rounded-lg border px-3 py-2.5 text-left ${
              isSelected
                ? 'border-brand-accent/20 bg-brand-accent/5 text-brand-accent'
                : 'border-transparent text-brand-secondary hover:bg-brand-ghost-bg'
            }`}
          >
            <span
              className={`flex h-4 w-4 shrink-0 items-center justify-center rounded-full border-2 ${
                isSelected ? 'border-brand-accent' : 'border-brand-border'
              }`}
              aria-hidden="true"
            >
              {isSelected && <span className="h-1.5 w-1.5 rounded-full bg-brand-accent" />}
            </span>
            <img src={row.icon} alt={row.name} className="h-6 w-6 shrink-0" draggable={false} />
            <span className="truncate text-xs font-bold uppercase tracking-wider">{row.name}</span>
          </button>
        );
      })}
    </div>
  );
}
