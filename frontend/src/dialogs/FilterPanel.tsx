// "Advanced Filters": a date range, a sender text and a subject text over
// the loaded rows of the folder view. The panel keeps its working copy for
// as long as the folder view is shown, so values typed and not applied are
// there again when it reopens.

import { Calendar, FileText, Filter, User, X } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { completeDate, pickedDate, typeDate, type DateFieldChange } from '../model/dateField';
import { NO_FILTERS, type ListFilters } from '../model/listFilters';
import { ModalLayer } from './DialogFrame';

export interface FilterPanelProps {
  isOpen: boolean;
  onClose(): void;
  /** Puts the filters in force and closes the panel. */
  onApply(filters: ListFilters): void;
  currentFilters: ListFilters;
}

type Bound = 'fromDate' | 'toDate';

interface WorkingCopy {
  filters: ListFilters;
  /** The date fields' texts as shown (MM/DD/YYYY). */
  fromText: string;
  toText: string;
}

const TEXT_OF: Record<Bound, 'fromText' | 'toText'> = { fromDate: 'fromText', toDate: 'toText' };

// A date field's new text, and its bound when the change sets one.
function withDate(w: WorkingCopy, bound: Bound, c: DateFieldChange | null): WorkingCopy {
  if (c === null) {
    return w;
  }
  return { ...w, [TEXT_OF[bound]]: c.text, filters: c.bound === undefined ? w.filters : { ...w.filters, [bound]: c.bound } };
}

const SECTION_TITLE = 'mb-2 flex items-center gap-1.5 text-[10px] font-bold uppercase tracking-wider text-brand-text-muted';

function Section({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <section>
      <h3 className={SECTION_TITLE}>
        {icon}
        {title}
      </h3>
      {children}
    </section>
  );
}

function DateField(props: {
  label: string;
  text: string;
  bound: string;
  onType(text: string): void;
  onLeave(): void;
  onPick(bound: string): void;
}) {
  const picker = useRef<HTMLInputElement>(null);
  const valid = /^\d{4}-\d{2}-\d{2}$/.test(props.bound) ? props.bound : '';
  const openPicker = () => {
    const input = picker.current as (HTMLInputElement & { showPicker?: () => void }) | null;
    try {
      input?.showPicker?.();
    } catch {
      // No picker without a user gesture; the field still takes typing.
    }
  };
  return (
    <div className="flex-1 rounded-lg border border-brand-border bg-brand-ghost-bg p-2">
      <div className="mb-1 text-[9px] font-black uppercase tracking-widest text-brand-text-muted">{props.label}</div>
      <div className="relative flex items-center">
        <input
          type="text"
          inputMode="numeric"
          className="!py-1.5 !pl-2.5 !pr-8 text-xs"
          placeholder="MM/DD/YYYY"
          value={props.text}
          onChange={(event) => props.onType(event.target.value)}
          onBlur={props.onLeave}
          aria-label={`${props.label} date`}
        />
        <span className="pointer-events-none absolute right-2 text-brand-text-muted">
          <Calendar size={14} />
        </span>
        <input
          ref={picker}
          type="date"
          tabIndex={-1}
          aria-label={`Pick the ${props.label} date`}
          className="absolute right-1 h-6 w-6 cursor-pointer opacity-0 dark:[color-scheme:dark]"
          value={valid}
          onClick={openPicker}
          onChange={(event) => props.onPick(event.target.value)}
        />
      </div>
    </div>
  );
}

export function FilterPanel({ isOpen, onClose, onApply, currentFilters }: FilterPanelProps) {
  const [work, setWork] = useState<WorkingCopy>(() => ({
    filters: currentFilters,
    fromText: pickedDate(currentFilters.fromDate).text,
    toText: pickedDate(currentFilters.toDate).text,
  }));

  if (!isOpen) {
    return null;
  }

  const setField = (field: 'sender' | 'subject', value: string) =>
    setWork((w) => ({ ...w, filters: { ...w.filters, [field]: value } }));

  const change = (bound: Bound, c: DateFieldChange) => setWork((w) => withDate(w, bound, c));

  const clearAll = () => {
    setWork({ filters: NO_FILTERS, fromText: '', toText: '' });
    onApply(NO_FILTERS);
  };

  const dateProps = (bound: Bound) => ({
    text: work[TEXT_OF[bound]],
    bound: work.filters[bound],
    onType: (text: string) => change(bound, typeDate(text)),
    onLeave: () => setWork((w) => withDate(w, bound, completeDate(w[TEXT_OF[bound]]))),
    onPick: (value: string) => change(bound, pickedDate(value)),
  });

  return (
    <ModalLayer
      isOpen={isOpen}
      onClose={onClose}
      titleId="filter-panel-title"
      testId="filter"
      backdropClassName="z-110 bg-slate-950/20 p-4 backdrop-blur-[2px]"
      panelClassName="w-full max-w-md overflow-hidden rounded-2xl border border-brand-border bg-brand-card-bg shadow-2xl dark:border-slate-800 dark:bg-slate-900"
    >
      <div className="flex items-center justify-between border-b border-brand-border px-5 py-3">
        <h2
          id="filter-panel-title"
          className="flex items-center gap-2 text-xs font-black uppercase tracking-widest text-brand-primary"
        >
          <Filter size={14} className="text-brand-accent" />
          Advanced Filters
        </h2>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="rounded-full p-1.5 text-brand-text-muted hover:bg-brand-accent/10 hover:text-brand-primary"
        >
          <X size={16} />
        </button>
      </div>

      <div className="space-y-5 px-5 py-5">
        <Section icon={<Calendar size={12} />} title="Date Range">
          <div className="flex gap-3">
            <DateField label="FR" {...dateProps('fromDate')} />
            <DateField label="TO" {...dateProps('toDate')} />
          </div>
        </Section>
        <Section icon={<User size={12} />} title="Sender (From)">
          <input
            type="text"
            className="text-xs"
            placeholder="e.g. someone@example.com"
            value={work.filters.sender}
            onChange={(event) => setField('sender', event.target.value)}
          />
        </Section>
        <Section icon={<FileText size={12} />} title="Subject Keywords">
          <input
            type="text"
            className="text-xs"
            placeholder="e.g. invoice, project, meeting"
            value={work.filters.subject}
            onChange={(event) => setField('subject', event.target.value)}
          />
        </Section>
      </div>

      <div className="flex items-center justify-between border-t border-brand-border bg-brand-ghost-bg px-5 py-3">
        <button
          type="button"
          onClick={clearAll}
          className="text-[11px] font-bold text-brand-text-muted hover:text-brand-primary"
        >
          Clear All
        </button>
        <button type="button" onClick={() => onApply(work.filters)} className="primary px-5 py-2 text-xs font-bold">
          Apply Filters
        </button>
      </div>
    </ModalLayer>
  );
}
