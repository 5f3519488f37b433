// The migration tab's list of targets, one per line, filtered by the search
// text shared with the format grid.

import { searchTargets } from '../../catalogues/migrationTargets';
import { Choice, SelectionMark } from '../../ui/parts';

export interface TargetGridProps {
  search: string;
  selected: string;
  locked: boolean;
  onSelect(id: string): void;
}

export function TargetGrid({ search, selected, locked, onSelect }: TargetGridProps) {
  return (
    <div className="flex flex-col gap-1.5" role="radiogroup" aria-label="Migration Target" data-testid="target-grid">
      {searchTargets(search).map((target) => {
        const isSelected = target.id === selected;
        return (
          <Choice
            key={target.id}
            selected={isSelected}
            disabled={locked}
            onSelect={() => onSelect(target.id)}
            data={{ 'data-target': target.id }}
            className="flex items-center gap-2.5 py-2 disabled:opacity-50"
          >
            <SelectionMark selected={isSelected} />
            <img
              src={target.icon}
              alt={target.iconAlt}
              width={20}
              height={20}
              draggable={false}
              className="h-5 w-5 shrink-0"
            />
            <span className="truncate text-[11px] font-bold uppercase tracking-wide text-brand-primary">{target.name}</span>
          </Choice>
        );
      })}
    </div>
  );
}
