// "Schedule Migration": a frequency and a time (or a cron expression of the
// user's own) for storing the export screen's job as a recurring one. The
// dialog stays mounted with the export screen, so its fields outlive
// closing; it hands the frequency and the expression to the screen's
// schedule action and closes whatever the action's outcome. Fields it can
// check (the time, the day of month, the number of fields of a custom
// expression) keep it open with a message at the field.

import { CalendarClock, Clock, Info, Save } from 'lucide-react';
import { useState } from 'react';
import { CONTROL, FieldError, FieldLabel, choiceClass } from '../ui/parts';
import {
  cronExpression,
  DEFAULT_SCHEDULE_FIELDS,
  FREQUENCIES,
  scheduleSummary,
  WEEKDAYS,
  type ScheduleChoice,
  type ScheduleField,
  type ScheduleFields,
} from '../model/schedule';
import { DialogFrame } from './DialogFrame';

export interface ScheduleDialogProps {
  isOpen: boolean;
  onClose(): void;
  onSchedule(choice: ScheduleChoice): void;
}

const GUIDE_EXAMPLES: readonly [string, string][] = [
  ['0 0 10 * * *', 'Every Day at 10:00 AM'],
  ['0 30 23 * * 1', 'Every Monday at 11:30 PM'],
  ['0 0 12 1 * *', '1st of Month at 12:00 PM'],
];

const GUIDE_FIELDS = ['Sec', 'Min', 'Hour', 'Day', 'Month', 'DayOfWeek'];

function CronGuide() {
  return (
    <div
      role="tooltip"
      id="cron-guide"
      className="pointer-events-none absolute left-0 top-full z-10 mt-1.5 hidden w-72 rounded-lg border border-brand-border bg-brand-card-bg p-3 text-[11px] text-brand-secondary shadow-xl group-focus-within:block group-hover:block dark:border-slate-700 dark:bg-slate-950"
    >
      <p className="mb-2 font-bold text-brand-primary">Cron Expression Guide</p>
      <p className="mb-1 font-semibold">Order of Fields (6 total):</p>
      <div className="mb-2.5 flex gap-1">
        {GUIDE_FIELDS.map((field) => (
          <span key={field} className="flex-1 rounded bg-brand-table-head px-1 py-0.5 text-center font-mono text-[9px] text-brand-primary">
            {field}
          </span>
        ))}
      </div>
      <p className="mb-1 font-semibold">Common Examples:</p>
      <ul className="mb-2.5 flex flex-col gap-1.5">
        {GUIDE_EXAMPLES.map(([cron, meaning]) => (
          <li key={cron}>
            <code className="font-mono text-brand-accent">{cron}</code>
            <span className="block text-brand-text-muted">{meaning}</span>
          </li>
        ))}
      </ul>
      <p className="text-brand-text-muted">
        <span className="font-bold text-brand-accent">*</span> means "Every" (e.g., * in Hour means every hour)
      </p>
    </div>
  );
}

export function ScheduleDialog({ isOpen, onClose, onSchedule }: ScheduleDialogProps) {
  const [fields, setFields] = useState<ScheduleFields>(() => ({ ...DEFAULT_SCHEDULE_FIELDS }));
  const [fieldError, setFieldError] = useState<{ field: ScheduleField; text: string } | null>(null);

  // A change of any field takes the message back: Save checks again.
  const patch = (change: Partial<ScheduleFields>) => {
    setFieldError(null);
    setFields((current) => ({ ...current, ...change }));
  };

  const close = () => {
    setFieldError(null);
    onClose();
  };

  const save = () => {
    const built = cronExpression(fields);
    if ('error' in built) {
      setFieldError({ field: built.field, text: built.error });
      return;
    }
    onSchedule({ frequency: fields.frequency, cron: built.cron });
    close();
  };

  const [before, frequency, after] = scheduleSummary(fields);
  const { frequency: chosen } = fields;
  const errorOf = (field: ScheduleField) => (fieldError?.field === field ? fieldError.text : null);
  // The attributes of a field and its message, when it has one.
  const invalid = (field: ScheduleField) =>
    errorOf(field) ? { 'aria-invalid': true, 'aria-describedby': `schedule-${field}-error` } : {};
  const message = (field: ScheduleField, className = '') => {
    const text = errorOf(field);
    return text ? (
      <FieldError id={`schedule-${field}-error`} className={className}>
        {text}
      </FieldError>
    ) : null;
  };

  return (
    <DialogFrame
      isOpen={isOpen}
      onClose={close}
      titleId="schedule-dialog-title"
      title="Schedule Migration"
      icon={<CalendarClock size={15} />}
      panelClassName="max-w-md"
      testId="schedule-dialog"
      footer={
        <>
          <button type="button" onClick={close} className="secondary ml-auto !px-4 !py-1.5 text-[11px] font-bold">
            Cancel
          </button>
          <button type="button" onClick={save} className="primary flex items-center gap-1.5 !px-4 !py-1.5 text-[11px] font-bold">
            <Save size={13} />
            Save Schedule
          </button>
        </>
      }
    >
      <div className="flex flex-col gap-4 px-5 py-4">
        <div>
          <FieldLabel>Recurring Frequency</FieldLabel>
          <div className="grid grid-cols-2 gap-2" role="radiogroup" aria-label="Recurring Frequency">
            {FREQUENCIES.map((value) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={chosen === value}
                data-autofocus={chosen === value ? true : undefined}
                onClick={() => patch({ frequency: value })}
                className={`rounded-lg border px-3 py-2 text-xs font-bold ${choiceClass(chosen === value)} ${
                  chosen === value ? 'text-brand-accent' : 'text-brand-secondary'
                }`}
              >
                {value}
              </button>
            ))}
          </div>
        </div>

        {chosen === 'Custom' ? (
          <div>
            <div className="group relative mb-1 inline-flex">
              <label
                htmlFor="schedule-cron"
                aria-describedby="cron-guide"
                className="flex cursor-help items-center gap-1.5 text-[10px] font-bold uppercase tracking-wider text-brand-text-muted"
              >
                <Clock size={12} className="text-brand-accent" />
                Cron Expression
                <Info size={12} />
              </label>
              <CronGuide />
            </div>
            <input
              id="schedule-cron"
              type="text"
              spellCheck={false}
              placeholder="0 0 0 * * *"
              value={fields.custom}
              {...invalid('custom')}
              onChange={(event) => patch({ custom: event.target.value })}
              className="font-mono text-sm"
            />
            {message('custom', 'mt-1')}
            <p className="mt-1 text-[10px] text-brand-text-muted">Format: second minute hour day month weekday</p>
          </div>
        ) : (
          <div className="grid grid-cols-2 gap-3">
            <div>
              <FieldLabel htmlFor="schedule-time">Preferred Time</FieldLabel>
              <input
                id="schedule-time"
                type="time"
                value={fields.time}
                {...invalid('time')}
                onChange={(event) => patch({ time: event.target.value })}
                className={`${CONTROL} w-full px-2.5 py-1.5 text-sm`}
              />
            </div>
            {chosen === 'Weekly' && (
              <div>
                <FieldLabel htmlFor="schedule-weekday">Day of Week</FieldLabel>
                <select
                  id="schedule-weekday"
                  value={fields.weekday}
                  onChange={(event) => patch({ weekday: event.target.value })}
                  className={`${CONTROL} w-full px-2.5 py-1.5 text-sm`}
                >
                  {WEEKDAYS.map((day) => (
                    <option key={day.value} value={day.value}>
                      {day.name}
                    </option>
                  ))}
                </select>
              </div>
            )}
            {chosen === 'Monthly' && (
              <div>
                <FieldLabel htmlFor="schedule-day">Day of Month</FieldLabel>
                <input
                  id="schedule-day"
                  type="number"
                  min={1}
                  max={31}
                  value={fields.day}
                  {...invalid('day')}
                  onChange={(event) => patch({ day: event.target.value })}
                  className={`${CONTROL} w-full px-2.5 py-1.5 text-sm`}
                />
              </div>
            )}
            {message('time', 'col-span-2 -mt-1')}
            {message('day', 'col-span-2 -mt-1')}
          </div>
        )}

        <div className="rounded-lg border border-brand-accent/20 bg-brand-accent/5 px-3.5 py-3" data-testid="schedule-summary">
          <p className="mb-1 text-[10px] font-bold uppercase tracking-wider text-brand-accent">Scheduled Summary</p>
          <p className="text-xs text-brand-secondary" data-testid="schedule-sentence">
            {before}
            <strong className="font-bold text-brand-primary">{frequency}</strong>
            {after}
          </p>
        </div>
      </div>
    </DialogFrame>
  );
}
