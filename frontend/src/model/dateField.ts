// The FROM and TO fields of "Date Selection": typed as "MM/DD/YYYY", kept
// as a "YYYY-MM-DD" bound. Only a date that exists becomes a bound: "15/01/2025"
// or "02/30/2025" clear it and the field says why (dateProblem).

/** Field text and the bound it sets; `bound` undefined leaves the bound as it was. */
export interface DateFieldChange {
  text: string;
  bound?: string;
}

// "MM/DD/YYYY" -> "YYYY-MM-DD" (third part, first, second), or the empty
// bound for a date that does not exist.
function boundOf(text: string): string {
  return dateProblem(text) === null ? isoOf(text) : '';
}

function isoOf(text: string): string {
  const [month, day, year] = text.split('/');
  return `${year}-${month}-${day}`;
}

export const DATE_FORMAT_HINT = 'Please enter the date as MM/DD/YYYY.';

/**
 * Why the field's text cannot be a bound, or null when it can (or the
 * field is empty): not in the shape MM/DD/YYYY, or a date that does not
 * exist (month 15, February 30).
 */
export function dateProblem(text: string): string | null {
  if (text === '') {
    return null;
  }
  const match = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(text);
  if (!match) {
    return DATE_FORMAT_HINT;
  }
  const [month, day, year] = match.slice(1).map((part) => Number.parseInt(part, 10));
  // A date that does not exist rolls over into another one (February 30 is March 2).
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  const exists = date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
  return exists ? null : `${text} is not a date (MM/DD/YYYY).`;
}

/**
 * What a field shows after a change: only digits and "/" of the first ten
 * characters are kept, the slashes are set anew after the second and the
 * fourth digit; a ten-character result also sets the bound (the empty one
 * for a date that does not exist).
 */
export function typeDate(raw: string): DateFieldChange {
  const digits = raw.replace(/[^\d/]/g, '').slice(0, 10).replace(/\//g, '');
  let text = digits;
  if (digits.length > 4) {
    text = `${digits.slice(0, 2)}/${digits.slice(2, 4)}/${digits.slice(4)}`;
  } else if (digits.length > 2) {
    text = `${digits.slice(0, 2)}/${digits.slice(2)}`;
  }
  return text.length === 10 ? { text, bound: boundOf(text) } : { text };
}

/**
 * Leaving a field completes a short date: a two-character year gets "20" in
 * front, month and day get a leading "0". Null when nothing changes.
 */
export function completeDate(text: string): Required<DateFieldChange> | null {
  const parts = text.split('/');
  if (text === '' || parts.length !== 3) {
    return null;
  }
  const [month, day, year] = parts;
  const full = `${month.padStart(2, '0')}/${day.padStart(2, '0')}/${year.length === 2 ? `20${year}` : year}`;
  return full.length === 10 ? { text: full, bound: boundOf(full) } : null;
}

/** The picker's "YYYY-MM-DD" as the field shows it; the empty text for a cleared picker. */
export function pickedDate(value: string): Required<DateFieldChange> {
  if (value === '') {
    return { text: '', bound: '' };
  }
  const [year, month, day] = value.split('-');
  return { text: `${month}/${day}/${year}`, bound: value };
}

/**
 * The refusal of a run or a stored job while the date filter is on and a
 * field holds text that is no date (an empty field sets no bound).
 */
export function dateFilterProblem(enabled: boolean, texts: { from: string; to: string }): string | null {
  if (!enabled) {
    return null;
  }
  for (const [label, text] of [['FROM', texts.from], ['TO', texts.to]] as const) {
    const problem = dateProblem(text);
    if (problem) {
      return `${label} date: ${problem}`;
    }
  }
  return null;
}
