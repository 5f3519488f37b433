// "Advanced Filter Settings": the cards Optimization, Date Selection, Naming
// Convention and Search Filter. Hidden options keep their values.

import { Calendar, FileText, Funnel, Settings2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { completeDate, dateProblem, pickedDate, typeDate, type DateFieldChange } from '../../model/dateField';
import {
  isOptionShown,
  NAMING_CONVENTIONS,
  OPTIMIZATION_OPTIONS,
  type ExportOptions,
  type ExportTab,
  type SplitUnit,
} from './options';
import { Card, CardTitle, CONTROL, FieldError, FieldLabel } from '../../ui/parts';

export interface DateTexts {
  from: string;
  to: string;
}

export interface OptionsCardsProps {
  tab: ExportTab;
  format: string;
  options: ExportOptions;
  onChange(patch: Partial<ExportOptions>): void;
  dateTexts: DateTexts;
  onDateTexts(patch: Partial<DateTexts>): void;
  /** A job is executing: the options that lock are disabled. */
  locked: boolean;
}

function Checkbox(props: { label: string; checked: boolean; disabled: boolean; onChange(checked: boolean): void }) {
  return (
    <label
      className={`flex items-center gap-2.5 text-[11px] font-semibold uppercase tracking-wide text-brand-secondary ${
        props.disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer'
      }`}
    >
      <input
        type="checkbox"
        className="h-4 w-4 shrink-0 cursor-[inherit] accent-brand-accent"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.target.checked)}
      />
      {props.label}
    </label>
  );
}

function Optimization({ tab, format, options, onChange, locked }: OptionsCardsProps) {
  return (
    <Card testId="card-optimization">
      <CardTitle icon={<Settings2 size={14} />}>Optimization</CardTitle>
      <div className="flex flex-col gap-2.5">
        {OPTIMIZATION_OPTIONS.filter(({ key }) => isOptionShown(key, tab, format)).map(({ key, label }) => (
          <div key={key}>
            <Checkbox label={label} checked={options[key]} disabled={locked} onChange={(checked) => onChange({ [key]: checked })} />
            {key === 'splitPstMbox' && options.splitPstMbox && (
              // These two stay usable during a job; a change then reaches only the next run.
              <div className="ml-6 mt-2 flex items-center gap-2">
                <input
                  type="number"
                  aria-label="Split size"
                  min={0}
                  step="any"
                  value={options.splitSize}
                  onChange={(event) => onChange({ splitSize: event.target.value })}
                  className={`${CONTROL} w-24 px-2 py-1 text-xs`}
                />
                <select
                  aria-label="Split unit"
                  value={options.splitUnit}
                  onChange={(event) => onChange({ splitUnit: event.target.value as SplitUnit })}
                  className={`${CONTROL} px-2 py-1 text-xs`}
                >
                  <option value="MB">MB</option>
                  <option value="GB">GB</option>
                </select>
              </div>
            )}
          </div>
        ))}
      </div>
    </Card>
  );
}

function DateRow(props: {
  label: string;
  text: string;
  bound: string;
  enabled: boolean;
  onChange(change: DateFieldChange): void;
}) {
  const picker = useRef<HTMLInputElement>(null);
  const id = `date-${props.label.toLowerCase()}`;
  // A text is judged once it is complete or the field was left.
  const [left, setLeft] = useState(false);
  const problem = props.enabled && (left || props.text.length >= 10) ? dateProblem(props.text) : null;
  const openPicker = () => {
    try {
      picker.current?.showPicker();
    } catch {
      picker.current?.focus();
    }
  };
  return (
    <div>
      <div className="flex items-center gap-2">
        <label htmlFor={id} className="w-9 shrink-0 text-[10px] font-bold uppercase tracking-wider text-brand-text-muted">
          {props.label}
        </label>
        <div className={`relative flex-1 ${props.enabled ? '' : 'opacity-30'}`}>
          <input
            id={id}
            type="text"
            inputMode="numeric"
            placeholder="MM/DD/YYYY"
            value={props.text}
            disabled={!props.enabled}
            aria-invalid={problem !== null || undefined}
            aria-describedby={problem ? `${id}-error` : undefined}
            onChange={(event) => {
              setLeft(false);
              props.onChange(typeDate(event.target.value));
            }}
            onBlur={() => {
              setLeft(true);
              const completed = completeDate(props.text);
              if (completed) {
                props.onChange(completed);
              }
            }}
            className="!py-1.5 !pl-2.5 !pr-8 font-mono text-xs"
          />
          {/* The native picker sits under the icon, invisible; the icon opens it. */}
          <input
            ref={picker}
            type="date"
            tabIndex={-1}
            aria-hidden="true"
            value={props.bound}
            disabled={!props.enabled}
            onChange={(event) => props.onChange(pickedDate(event.target.value))}
            className="pointer-events-none absolute right-1.5 top-1/2 h-6 w-6 -translate-y-1/2 opacity-0"
          />
          <button
            type="button"
            aria-label={`Pick the ${props.label} date`}
            disabled={!props.enabled}
            onClick={openPicker}
            className="absolute right-1.5 top-1/2 flex h-6 w-6 -translate-y-1/2 items-center justify-center rounded text-brand-text-muted hover:text-brand-accent disabled:cursor-not-allowed"
          >
            <Calendar size={14} />
          </button>
        </div>
      </div>
      {problem && (
        <FieldError id={`${id}-error`} className="ml-11 mt-1">
          {problem}
        </FieldError>
      )}
    </div>
  );
}

function DateSelection({ options, onChange, dateTexts, onDateTexts, locked }: OptionsCardsProps) {
  const enabled = options.isDateFilterEnabled;
  const apply = (side: 'from' | 'to') => (change: DateFieldChange) => {
    onDateTexts({ [side]: change.text });
    if (change.bound !== undefined) {
      onChange(side === 'from' ? { dateFrom: change.bound } : { dateTo: change.bound });
    }
  };
  return (
    <section
      data-testid="card-date"
      className={`rounded-xl border p-3.5 shadow-sm ${
        enabled ? 'border-brand-accent bg-brand-accent/5' : 'border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900'
      }`}
    >
      <div className="mb-2.5 flex items-center gap-2">
        <span className="text-brand-accent">
          <Calendar size={14} />
        </span>
        <Checkbox
          label="Date Selection"
          checked={enabled}
          disabled={locked}
          onChange={(checked) => onChange({ isDateFilterEnabled: checked })}
        />
      </div>
      <div className="flex flex-col gap-2">
        <DateRow label="FROM" text={dateTexts.from} bound={options.dateFrom} enabled={enabled} onChange={apply('from')} />
        <DateRow label="TO" text={dateTexts.to} bound={options.dateTo} enabled={enabled} onChange={apply('to')} />
      </div>
    </section>
  );
}

function Naming({ options, onChange, locked }: OptionsCardsProps) {
  return (
    <Card testId="card-naming">
      <CardTitle icon={<FileText size={14} />}>Naming Convention</CardTitle>
      <select
        aria-label="Naming Convention"
        value={options.namingConvention}
        disabled={locked}
        onChange={(event) => onChange({ namingConvention: event.target.value })}
        className={`${CONTROL} w-full px-3 py-2 text-xs font-medium`}
      >
        {NAMING_CONVENTIONS.map((entry) => (
          <option key={entry.value} value={entry.value}>
            {entry.label}
          </option>
        ))}
      </select>
    </Card>
  );
}

const SEARCH_FIELDS = [
  { key: 'searchFrom', label: 'Sender', placeholder: 'from...' },
  { key: 'searchTo', label: 'Receiver', placeholder: 'to...' },
  { key: 'searchSubject', label: 'Keywords', placeholder: 'subject...' },
] as const;

function SearchFilter({ options, onChange, locked }: OptionsCardsProps) {
  return (
    <Card testId="card-search">
      <CardTitle icon={<Funnel size={14} />}>Search Filter (Optional)</CardTitle>
      <div className="grid grid-cols-3 gap-3">
        {SEARCH_FIELDS.map(({ key, label, placeholder }) => (
          <div key={key}>
            <FieldLabel htmlFor={`search-${key}`}>{label}</FieldLabel>
            <input
              id={`search-${key}`}
              type="text"
              placeholder={placeholder}
              value={options[key]}
              disabled={locked}
              onChange={(event) => onChange({ [key]: event.target.value })}
              className="!py-1.5 text-xs disabled:opacity-50"
            />
          </div>
        ))}
      </div>
    </Card>
  );
}

/** The options cards; the Output Path or Destination card follows them. */
export function OptionsCards(props: OptionsCardsProps) {
  return (
    <>
      <div className="grid grid-cols-2 gap-3">
        <Optimization {...props} />
        <div className="flex flex-col gap-3">
          <DateSelection {...props} />
          <Naming {...props} />
        </div>
      </div>
      <SearchFilter {...props} />
    </>
  );
}
