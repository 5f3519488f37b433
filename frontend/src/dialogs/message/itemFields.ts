// The message dialog's reading of a row: the kind of item from the open
// folder, and the fields of a calendar or contact item, which the host
// hands over as a JSON object of texts in `body_text`.

import DOMPurify from 'dompurify';

export type PreviewKind = 'calendar' | 'contacts' | 'tasks' | 'journal' | 'message';

// Letter case counts here, unlike the message table's column choice: a mail
// folder named "Contacts" still shows its messages as messages.
const KIND_WORDS: ReadonlyArray<[string, PreviewKind]> = [
  ['calendar', 'calendar'],
  ['contacts', 'contacts'],
  ['tasks', 'tasks'],
  ['journal', 'journal'],
];

export function previewKind(folder: string): PreviewKind {
  return KIND_WORDS.find(([word]) => folder.includes(word))?.[1] ?? 'message';
}

/**
 * The text fields of an item; anything that is not a JSON object reads as
 * no fields, and a value that is not a text counts as absent.
 */
export function itemFields(bodyText: string | null): Record<string, string> {
  if (bodyText === null || bodyText.trim() === '') {
    return {};
  }
  let value: unknown;
  try {
    value = JSON.parse(bodyText);
  } catch {
    return {};
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return {};
  }
  const fields: Record<string, string> = {};
  for (const [key, field] of Object.entries(value as Record<string, unknown>)) {
    if (typeof field === 'string') {
      fields[key] = field;
    }
  }
  return fields;
}

/** The field's text, or the fallback when it is absent or empty. */
export function fieldOr(fields: Record<string, string>, key: string, fallback: string): string {
  const value = fields[key];
  return value === undefined || value === '' ? fallback : value;
}

/**
 * An event description's markup, made safe to show inside the page: no
 * scripts, event handlers, frames, objects, forms or style sheets, and no
 * inline styles (a description must not restyle or cover the page).
 */
export function cleanDescription(markup: string): string {
  return DOMPurify.sanitize(markup, {
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select'],
    FORBID_ATTR: ['style'],
  });
}
