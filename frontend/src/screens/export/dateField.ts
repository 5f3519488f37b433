// The FROM and TO fields of "Date Selection": typed as "MM/DD/YYYY", kept
// as a "YYYY-MM-DD" bound. Dates are not checked beyond their shape.

/** Field text and the bound it sets; `bound` undefined leaves the bound as it was. */
export interface DateFieldChange {
  text: string;
  bound?: string;
}

// "MM/DD/YYYY" -> "YYYY-MM-DD" (third part, first, second).
function boundOf(text: string): string {
  const [month, day, year] = text.split('/');
  return `${year}-${month}-${day}`;
}

/**
 * What a field shows after a change: only digits and "/" of the first ten
 * characters are kept, the slashes are set anew after the second and the
 * fourth digit; a ten-character result also sets the bound.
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
