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

// What an event description may keep: text, links, lists, tables and
// inline pictures, without any attribute that could take up the page's own
// style classes, name an element of the page, or lead a click elsewhere
// (class, id, style, usemap, name, target, form controls, image maps).
const DESCRIPTION_TAGS = [
  'p', 'br', 'div', 'span', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'small', 'sub', 'sup',
  'blockquote', 'pre', 'code', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr',
  'a', 'ul', 'ol', 'li', 'dl', 'dt', 'dd',
  'table', 'caption', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td',
  'img',
];
const DESCRIPTION_ATTRIBUTES = ['href', 'title', 'alt', 'src', 'colspan', 'rowspan'];

/**
 * An event description's markup, made safe to show inside the page. Only
 * the tags and attributes above are kept; links keep web and mail
 * addresses, pictures also data: addresses. Nothing in it can run, restyle
 * the page or reach beyond the card it is shown in.
 */
export function cleanDescription(markup: string): string {
  return DOMPurify.sanitize(markup, {
    ALLOWED_TAGS: DESCRIPTION_TAGS,
    ALLOWED_ATTR: DESCRIPTION_ATTRIBUTES,
    ALLOWED_URI_REGEXP: /^(?:https?|mailto):/i,
    // Checked as plain values, not as addresses.
    ADD_URI_SAFE_ATTR: ['colspan', 'rowspan'],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
}
