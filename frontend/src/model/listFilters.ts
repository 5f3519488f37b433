// The quick search and the "Advanced Filters" over the loaded rows of the
// open folder. They only decide which loaded rows are drawn; nothing of
// them reaches the host.

import type { EmailPreview } from '../services/records';

/** The filters in force; an empty field sets no test. */
export interface ListFilters {
  /** First day of the date range, YYYY-MM-DD. */
  fromDate: string;
  /** Last day of the date range, YYYY-MM-DD (the whole day is kept). */
  toDate: string;
  /** Text the row's `from` must contain. */
  sender: string;
  /** Text the row's `subject` must contain, commas included. */
  subject: string;
}

export const NO_FILTERS: ListFilters = { fromDate: '', toDate: '', sender: '', subject: '' };

export function filtersInForce(filters: ListFilters): boolean {
  return filters.fromDate !== '' || filters.toDate !== '' || filters.sender !== '' || filters.subject !== '';
}

const DAY_MS = 86_400_000;

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function daysInMonth(year: number, month: number): number {
  return [31, isLeap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

function validDate(year: number, month: number, day: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

/** 00:00:00 UTC of a YYYY-MM-DD bound; null when it is no calendar date. */
function boundInstant(bound: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(bound);
  if (match === null) {
    return null;
  }
  const [year, month, day] = match.slice(1).map(Number);
  return validDate(year, month, day) ? Date.UTC(year, month - 1, day) : null;
}

// RFC 5322 section 3.3, with the obsolete forms of section 4.3: an optional
// day name, day, month name, a two-, three- or four-digit year, hh:mm with
// optional seconds, and a numeric or named zone. Comments are left out first.
const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const NAMED_ZONES: Record<string, number> = {
  ut: 0, gmt: 0, z: 0, edt: -4, est: -5, cdt: -5, cst: -6, mdt: -6, mst: -7, pdt: -7, pst: -8,
};
const RFC5322 =
  /^(?:[a-z]{3}\s*,\s*)?(\d{1,2})\s+([a-z]{3})\s+(\d{2,4})\s+(\d{1,2})\s*:\s*(\d{2})(?:\s*:\s*(\d{2}))?\s*([+-]\d{4}|[a-z]+)?$/i;

function parseRfc5322(text: string): number | null {
  const bare = text.replace(/\([^()]*\)/g, ' ').replace(/\s+/g, ' ').trim();
  const match = RFC5322.exec(bare);
  if (match === null) {
    return null;
  }
  const [, dayText, monthText, yearText, hourText, minuteText, secondText, zoneText] = match;
  const month = MONTHS.indexOf(monthText.toLowerCase()) + 1;
  let year = Number(yearText);
  if (yearText.length === 2) {
    year += year < 50 ? 2000 : 1900;
  } else if (yearText.length === 3) {
    year += 1900;
  }
  const day = Number(dayText);
  const [hour, minute, second] = [hourText, minuteText, secondText ?? '0'].map(Number);
  if (month === 0 || !validDate(year, month, day) || hour > 23 || minute > 59 || second > 60) {
    return null;
  }
  let offsetMinutes = 0;
  if (zoneText !== undefined) {
    if (/^[+-]\d{4}$/.test(zoneText)) {
      const sign = zoneText[0] === '-' ? -1 : 1;
      offsetMinutes = sign * (Number(zoneText.slice(1, 3)) * 60 + Number(zoneText.slice(3, 5)));
    } else {
      // Military and unknown zone names count as "-0000" (no known offset).
      offsetMinutes = (NAMED_ZONES[zoneText.toLowerCase()] ?? 0) * 60;
    }
  }
  return Date.UTC(year, month - 1, day, hour, minute, Math.min(second, 59)) - offsetMinutes * 60_000;
}

// ISO 8601: a date (read as UTC midnight) or a date-time; a date-time
// without a zone is local time.
const ISO =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?)?$/i;

function parseIso(text: string): number | null {
  const match = ISO.exec(text.trim());
  if (match === null) {
    return null;
  }
  const [, yearText, monthText, dayText, hourText, minuteText, secondText, fraction, zone] = match;
  const [year, month, day] = [yearText, monthText, dayText].map(Number);
  if (!validDate(year, month, day)) {
    return null;
  }
  if (hourText === undefined) {
    return Date.UTC(year, month - 1, day);
  }
  const [hour, minute, second] = [hourText, minuteText, secondText ?? '0'].map(Number);
  const millis = fraction === undefined ? 0 : Math.floor(Number(`0.${fraction}`) * 1000);
  if (hour > 24 || minute > 59 || second > 60) {
    return null;
  }
  if (zone === undefined) {
    return new Date(year, month - 1, day, hour, minute, second, millis).getTime();
  }
  let offsetMinutes = 0;
  if (zone.toUpperCase() !== 'Z') {
    const sign = zone[0] === '-' ? -1 : 1;
    const digits = zone.slice(1).replace(':', '');
    offsetMinutes = sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || '0'));
  }
  return Date.UTC(year, month - 1, day, hour, minute, second, millis) - offsetMinutes * 60_000;
}

/** The instant of a row's `date` text; null when it cannot be read. */
export function rowInstant(date: string): number | null {
  if (date.trim() === '') {
    return null;
  }
  return parseIso(date) ?? parseRfc5322(date);
}

/**
 * A test for rows under the quick search and the filters in force. The
 * texts are lower-cased once here, not once per row.
 */
function rowMatcher(quickSearch: string, filters: ListFilters): (row: EmailPreview) => boolean {
  const quick = quickSearch.toLowerCase();
  const sender = filters.sender.toLowerCase();
  const subject = filters.subject.toLowerCase();
  const from = boundInstant(filters.fromDate);
  const to = boundInstant(filters.toDate);
  const until = to === null ? null : to + DAY_MS;
  return (row) => {
    if (quick !== '' || sender !== '' || subject !== '') {
      const rowFrom = row.from.toLowerCase();
      const rowSubject = row.subject.toLowerCase();
      if (quick !== '' && !rowSubject.includes(quick) && !rowFrom.includes(quick)) {
        return false;
      }
      if (sender !== '' && !rowFrom.includes(sender)) {
        return false;
      }
      if (subject !== '' && !rowSubject.includes(subject)) {
        return false;
      }
    }
    if (from !== null || until !== null) {
      const instant = rowInstant(row.date);
      if (instant !== null && ((from !== null && instant < from) || (until !== null && instant > until))) {
        return false;
      }
    }
    return true;
  };
}

export function filterRows(
  rows: readonly EmailPreview[],
  quickSearch: string,
  filters: ListFilters,
): readonly EmailPreview[] {
  if (quickSearch === '' && !filtersInForce(filters)) {
    return rows;
  }
  return rows.filter(rowMatcher(quickSearch, filters));
}
