// Small pieces the export screen's cards share.

import { X } from 'lucide-react';
import type { ReactNode } from 'react';

/** Drop-downs and number fields (text fields take the page's own field style). */
export const CONTROL =
  'rounded-md border border-brand-border bg-[var(--input-bg)] text-brand-primary focus:outline-none focus:ring-2 focus:ring-brand-accent disabled:cursor-not-allowed disabled:opacity-50 dark:[color-scheme:dark]';

export function Card({ className = '', children, testId }: { className?: string; children: ReactNode; testId?: string }) {
  return (
    <section
      className={`rounded-xl border border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900 p-3.5 shadow-sm ${className}`}
      data-testid={testId}
    >
      {children}
    </section>
  );
}

export function CardTitle({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <h3 className="mb-2.5 flex items-center gap-2 text-[11px] font-bold uppercase tracking-wider text-brand-text-muted">
      <span className="text-brand-accent">{icon}</span>
      {children}
    </h3>
  );
}

/** The message under a field whose value cannot be used; `id` is what the field's aria-describedby names. */
export function FieldError({ id, className = '', children }: { id: string; className?: string; children: ReactNode }) {
  return (
    <p id={id} role="alert" className={`text-[11px] font-semibold text-red-600 dark:text-red-400 ${className}`}>
      {children}
    </p>
  );
}

/** Border and background of a selectable card, row or tab. */
export function choiceClass(selected: boolean): string {
  return selected
    ? 'border-brand-accent bg-brand-accent/5 shadow-sm'
    : 'border-brand-border bg-brand-card-bg hover:border-brand-accent/40 dark:border-slate-800 dark:bg-slate-900';
}

/** One choice of a radio group (a format card, a target row), with its round mark first. */
export function Choice(props: {
  selected: boolean;
  disabled: boolean;
  onSelect(): void;
  className: string;
  label?: string;
  title?: string;
  data: Record<`data-${string}`, string>;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={props.selected}
      aria-label={props.label}
      title={props.title}
      disabled={props.disabled}
      onClick={props.onSelect}
      className={`min-w-0 rounded-lg border px-3 text-left disabled:cursor-not-allowed ${choiceClass(props.selected)} ${props.className}`}
      {...props.data}
    >
      {props.children}
    </button>
  );
}

/** The round mark of a selectable card or row, filled in the accent while selected. */
export function SelectionMark({ selected }: { selected: boolean }) {
  return (
    <span
      aria-hidden="true"
      className={`flex h-4 w-4 shrink-0 items-center justify-center rounded-full border-2 ${
        selected ? 'border-brand-accent' : 'border-slate-300 dark:border-slate-600'
      }`}
    >
      {selected && <span className="h-2 w-2 rounded-full bg-brand-accent" />}
    </span>
  );
}

export function FieldLabel({ htmlFor, children }: { htmlFor?: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="mb-1 block text-[10px] font-bold uppercase tracking-wider text-brand-text-muted">
      {children}
    </label>
  );
}

/** The grid's search field with its clear button, shown while it holds text. */
export function SearchField(props: { value: string; onChange(value: string): void; disabled: boolean; label: string }) {
  return (
    <div className="relative w-28 shrink-0">
      <input
        type="text"
        aria-label={props.label}
        placeholder="Search..."
        value={props.value}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.target.value)}
        className="!py-1.5 !pl-2.5 !pr-7 text-xs disabled:opacity-50"
      />
      {props.value !== '' && (
        <button
          type="button"
          aria-label="Clear search"
          disabled={props.disabled}
          onClick={() => props.onChange('')}
          className="absolute right-1.5 top-1/2 -translate-y-1/2 rounded p-0.5 text-brand-text-muted hover:text-brand-primary disabled:opacity-50"
        >
          <X size={13} />
        </button>
      )}
    </div>
  );
}
