// The batch CSV: the template the user can save, and the bulk import that
// turns a file's rows into queued accounts.
//
// Columns by position: Email, Password, IMAP_Server, Port,
// Security(SSL/TLS), Provider_ID. Fields follow RFC 4180 quoting: a field
// that begins with a double quote runs to the closing quote and may hold
// commas, line breaks and doubled quotes; a quote inside an unquoted field
// is an ordinary character. The first non-empty line is the header and is
// skipped whatever it holds.

import type { BatchAccount } from '../wizard/types';

export const TEMPLATE_FILE_NAME = 'Vantorel_Batch_Import_Template.csv';

export const CSV_TEMPLATE = [
  'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)',
  'john.doe@gmail.com,app_password_here,imap.gmail.com,993,SSL,gmail',
  'jane.smith@outlook.com,password_here,outlook.office365.com,993,SSL,office365',
  'it.admin@yourcompany.com,password_here,imap.yourcompany.com,993,SSL,imap',
]
  .map((line) => `${line}\n`)
  .join('');

export const DEFAULT_IMPORT_PORT = 993;

/** One field as read: its text and whether it was quoted (quoted text is kept as it is). */
interface Field {
  text: string;
  quoted: boolean;
}

const BLANK = /^[ \t\r]+|[ \t\r]+$/g;

/** Spaces, tabs and carriage returns off both ends. */
function trimField(text: string): string {
  return text.replace(BLANK, '');
}

/** The text's records (split at line feeds outside quotes), each a list of fields. */
export function csvRecords(text: string): Field[][] {
  const records: Field[][] = [];
  let record: Field[] = [];
  let i = 0;
  const n = text.length;
  for (;;) {
    // One field, from i to the next comma or line feed.
    let start = i;
    while (i < n && (text[i] === ' ' || text[i] === '\t')) i += 1;
    let field: Field;
    if (text[i] === '"') {
      let value = '';
      i += 1;
      for (;;) {
        const close = text.indexOf('"', i);
        if (close < 0) {
          // An unclosed quote runs to the end of the text.
          value += text.slice(i);
          i = n;
          break;
        }
        value += text.slice(i, close);
        if (text[close + 1] === '"') {
          value += '"';
          i = close + 2;
        } else {
          i = close + 1;
          break;
        }
      }
      // Anything between the closing quote and the field's end (spaces, a
      // carriage return) belongs to no value.
      start = i;
      while (i < n && text[i] !== ',' && text[i] !== '\n') i += 1;
      const after = trimField(text.slice(start, i));
      field = { text: value + after, quoted: true };
    } else {
      i = start;
      while (i < n && text[i] !== ',' && text[i] !== '\n') i += 1;
      field = { text: text.slice(start, i), quoted: false };
    }
    record.push(field);
    if (i >= n) {
      records.push(record);
      return records;
    }
    if (text[i] === '\n') {
      records.push(record);
      record = [];
    }
    i += 1;
  }
}

const value = (field: Field | undefined): string => (field === undefined ? '' : field.quoted ? field.text : trimField(field.text));

function isBlankRecord(record: Field[]): boolean {
  return record.length === 1 && !record[0].quoted && trimField(record[0].text) === '';
}

/** The decimal number the Port field begins with; 993 when empty; NaN when it begins otherwise. */
export function importPort(field: string): number {
  if (field === '') return DEFAULT_IMPORT_PORT;
  const digits = /^\d+/.exec(field);
  return digits ? Number.parseInt(digits[0], 10) : Number.NaN;
}

/** SSL is on for "ssl" or "tls" in any letter case, and for an empty field. */
export function importSsl(field: string): boolean {
  const word = field.toLowerCase();
  return word === '' || word === 'ssl' || word === 'tls';
}

/**
 * The accounts of a CSV file, in file order. Bytes that are not valid
 * UTF-8 become the replacement character; a byte-order mark is dropped.
 * Lines with fewer than three fields, or an empty Email, Password or
 * IMAP_Server, are skipped.
 */
export function parseBatchCsv(bytes: Uint8Array): BatchAccount[] {
  const text = new TextDecoder('utf-8').decode(bytes);
  const records = csvRecords(text).filter((record) => !isBlankRecord(record));
  const accounts: BatchAccount[] = [];
  for (const record of records.slice(1)) {
    const [email, pass, server, port, security, provider] = [0, 1, 2, 3, 4, 5].map((k) => value(record[k]));
    if (record.length < 3 || email === '' || pass === '' || server === '') {
      continue;
    }
    // Exactly these five keys: an imported account signs in with its
    // password over IMAP, and the absent client keys reach the host as absent.
    const credentials = { user: email, pass, server, port: importPort(port), useSsl: importSsl(security) };
    accounts.push({
      provider: provider.toLowerCase() || 'imap',
      credentials: credentials as BatchAccount['credentials'],
      folders: [],
      email,
    });
  }
  return accounts;
}
