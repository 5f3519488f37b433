// The export tab's grid of output formats, filtered by the search text.
// Formats the converter of this build does not write are drawn disabled.

import { cardLabel, isFormatAvailable, NOT_AVAILABLE_NOTE, searchFormats } from '../../catalogues/exportFormats';
import { Choice, SelectionMark } from '../../ui/parts';

// "Not available" / "in this build"
const NOTE_WORDS = NOT_AVAILABLE_NOTE.split(' ');
const NOTE_HALVES = [NOTE_WORDS.slice(0, 2).join(' '), NOTE_WORDS.slice(2).join(' ')];

export interface FormatGridProps {
  search: string;
  selected: string | null;
  locked: boolean;
  onSelect(id: string): void;
}

export function FormatGrid({ search, selected, locked, onSelect }: FormatGridProps) {
  return (
    <div className="grid auto-rows-fr grid-cols-2 gap-2" role="radiogroup" aria-label="Output Format" data-testid="format-grid">
      {searchFormats(search).map((format) => {
        const available = isFormatAvailable(format.id);
        const isSelected = format.id === selected;
        const label = cardLabel(format);
        return (
          <Choice
            key={format.id}
            selected={isSelected}
            disabled={locked || !available}
            onSelect={() => onSelect(format.id)}
            label={label}
            title={available ? format.name : `${format.name}: ${NOT_AVAILABLE_NOTE}`}
            data={{ 'data-format': format.id }}
            className={`flex flex-col justify-center gap-1 py-2.5 ${locked && available ? 'opacity-50' : ''}`}
          >
            <span className="flex items-center gap-2.5">
              <SelectionMark selected={isSelected} />
              <img
                src={format.icon}
                alt={format.iconText}
                width={24}
                height={24}
                draggable={false}
                className={`h-6 w-6 shrink-0 ${available ? '' : 'opacity-40 grayscale'}`}
              />
              <span className={`text-xs font-bold ${available ? 'text-brand-primary' : 'text-brand-text-muted'}`}>{label}</span>
            </span>
            {!available && (
              // Breaks between its two halves only where the card is narrow.
              <span className="text-[9px] font-medium leading-tight text-brand-text-muted">
                <span className="inline-block">{NOTE_HALVES[0]}</span> <span className="inline-block">{NOTE_HALVES[1]}</span>
              </span>
            )}
          </Choice>
        );
      })}
    </div>
  );
}
