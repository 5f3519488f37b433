// The schedule dialog's fields and what they make: the six-field cron
// expression (second minute hour day-of-month month day-of-week, day of
// week 0 = Sunday) and the summary sentence. Pure functions of the fields,
// so the dialog only holds them.

export type Frequency = 'Daily' | 'Weekly' | 'Monthly' | 'Custom';

export const FREQUENCIES: readonly Frequency[] = ['Daily', 'Weekly', 'Monthly', 'Custom'];

/** The weekday list in the order it is offered, with the cron value of each. */
export const WEEKDAYS: readonly { value: string; name: string }[] = [
  { value: '1', name: 'Monday' },
  { value: '2', name: 'Tuesday' },
  { value: '3', name: 'Wednesday' },
  { value: '4', name: 'Thursday' },
  { value: '5', name: 'Friday' },
  { value: '6', name: 'Saturday' },
  { value: '0', name: 'Sunday' },
];

export interface ScheduleFields {
  frequency: Frequency;
  /** "HH:MM" of the 24-hour clock; empty once the user clears the field. */
  time: string;
  /** A cron day-of-week value, "0" (Sunday) to "6". */
  weekday: string;
  /** The day-of-month field's text, as it stands. */
  day: string;
  /** The custom expression, as typed. */
  custom: string;
}

export const DEFAULT_SCHEDULE_FIELDS: Readonly<ScheduleFields> = Object.freeze({
  frequency: 'Daily',
  time: '00:00',
  weekday: '1',
  day: '1',
  custom: '0 0 0 * * *',
});

/** What the dialog hands the schedule action. */
export interface ScheduleChoice {
  frequency: Frequency;
  cron: string;
}

export const MISSING_TIME = 'Please choose a time.';
export const BAD_DAY = 'Please choose a day of the month from 1 to 31.';

/** The field a refusal belongs to, where the dialog shows it. */
export type ScheduleField = 'time' | 'day' | 'custom';

/** Hour and minute of an "HH:MM" text, without leading zeros; null when the text holds no time. */
function splitTime(time: string): { hour: number; minute: number } | null {
  const match = /^(\d{1,2}):(\d{1,2})/.exec(time);
  if (!match) {
    return null;
  }
  return { hour: Number.parseInt(match[1], 10), minute: Number.parseInt(match[2], 10) };
}

/** The day of month as a number from 1 to 31, or null for any other text. */
function dayOfMonth(text: string): number | null {
  if (!/^\d{1,2}$/.test(text.trim())) {
    return null;
  }
  const day = Number.parseInt(text, 10);
  return day >= 1 && day <= 31 ? day : null;
}

/**
 * The refusal of a custom expression whose number of fields is wrong (six,
 * or seven with a year); whether each field reads is the host's to judge.
 */
export function customExpressionProblem(expression: string): string | null {
  const count = expression.trim() === '' ? 0 : expression.trim().split(/\s+/).length;
  if (count === 6 || count === 7) {
    return null;
  }
  const has = count === 0 ? 'it is empty' : `"${expression.trim()}" has ${count}`;
  return `A cron expression has six fields (second minute hour day month weekday); ${has}.`;
}

/**
 * The expression the fields make, or the refusal with the field it belongs
 * to: a cleared time, a day of month outside 1 to 31, a custom expression
 * without six (or seven) fields. A custom expression that passes goes as
 * typed, not trimmed; the host refuses what it cannot read.
 */
export function cronExpression(fields: ScheduleFields): { cron: string } | { error: string; field: ScheduleField } {
  if (fields.frequency === 'Custom') {
    const problem = customExpressionProblem(fields.custom);
    return problem ? { error: problem, field: 'custom' } : { cron: fields.custom };
  }
  const time = splitTime(fields.time);
  if (!time) {
    return { error: MISSING_TIME, field: 'time' };
  }
  const at = `0 ${time.minute} ${time.hour}`;
  switch (fields.frequency) {
    case 'Daily':
      return { cron: `${at} * * *` };
    case 'Weekly':
      return { cron: `${at} * * ${fields.weekday}` };
    case 'Monthly': {
      const day = dayOfMonth(fields.day);
      return day === null ? { error: BAD_DAY, field: 'day' } : { cron: `${at} ${day} * *` };
    }
  }
}

/** "st", "nd", "rd" or "th" for the number a day field holds ("th" when it holds none). */
export function ordinalSuffix(text: string): string {
  const number = Number.parseInt(text, 10);
  if (!Number.isFinite(number)) {
    return 'th';
  }
  const lastTwo = Math.abs(number) % 100;
  if (lastTwo >= 11 && lastTwo <= 13) {
    return 'th';
  }
  return ['th', 'st', 'nd', 'rd'][lastTwo % 10] ?? 'th';
}

function weekdayName(value: string): string {
  return WEEKDAYS.find((day) => day.value === value)?.name ?? '';
}

/**
 * The summary sentence in three pieces: the text before the frequency, the
 * frequency (shown in bold) and the rest, e.g. "Task will run ", "weekly",
 * " at 23:30 on Monday.".
 */
export function scheduleSummary(fields: ScheduleFields): [before: string, frequency: string, after: string] {
  let after: string;
  if (fields.frequency === 'Custom') {
    after = ` based on cron: ${fields.custom}`;
  } else {
    after = ` at ${fields.time}`;
    if (fields.frequency === 'Weekly') {
      after += ` on ${weekdayName(fields.weekday)}`;
    } else if (fields.frequency === 'Monthly') {
      after += ` on the ${fields.day}${ordinalSuffix(fields.day)} of the month`;
    }
  }
  return ['Task will run ', fields.frequency.toLowerCase(), `${after}.`];
}
