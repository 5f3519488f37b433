// The batch CSV: the template the user can save, and the bulk import that
// turns a file's rows into queued accounts.
//
// Columns by position: Email, Password, IMAP_Server, Port,
// Security(SSL/TLS), Provider_ID. Fields follow RFC 4180 quoting: a field
// that begins with a double quote runs to the closing quote and may hold
// commas, line breaks and doubled quotes; a quote inside an unquoted field
// is an ordinary character. The first non-empty line is the header and is
// skipped whatever it holds. A row is queued only when it can be used: an
// address, a password, a host name, a port from 1 to 65535 and a known
// security word; the others are reported with their line and reasons.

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

const isBlank = (code: number) => code === 0x20 || code === 0x09 || code === 0x0d;

/** Spaces, tabs and carriage returns off both ends. */
function trimField(text: string): string {
  let from = 0;
  let to = text.length;
  while (from < to && isBlank(text.charCodeAt(from))) from += 1;
  while (to > from && isBlank(text.charCodeAt(to - 1))) to -= 1;
  return from === 0 && to === text.length ? text : text.slice(from, to);
}

/** One record and the line of the text it begins on (counting from 1). */
interface CsvRecord {
  line: number;
  fields: Field[];
}

/** The text's records (split at line feeds outside quotes), each a list of fields. */
function csvRecords(text: string): CsvRecord[] {
  const records: CsvRecord[] = [];
  let fields: Field[] = [];
  let line = 1;
  // Line feeds counted up to `counted`.
  let counted = 0;
  const lineAt = (at: number) => {
    for (let k = text.indexOf('\n', counted); k >= 0 && k < at; k = text.indexOf('\n', k + 1)) line += 1;
    counted = Math.max(counted, at);
    return line;
  };
  let recordStart = 0;
  let i = 0;
  const n = text.length;
  // The next comma and line feed at or after i (n when none is left).
  let comma = -1;
  let feed = -1;
  const next = (char: string) => {
    const at = text.indexOf(char, i);
    return at < 0 ? n : at;
  };
  const fieldEnd = () => {
    if (comma < i) comma = next(',');
    if (feed < i) feed = next('\n');
    return Math.min(comma, feed);
  };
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
      i = fieldEnd();
      const after = trimField(text.slice(start, i));
      field = { text: value + after, quoted: true };
    } else {
      i = fieldEnd();
      field = { text: text.slice(start, i), quoted: false };
    }
    fields.push(field);
    if (i >= n) {
      records.push({ line: lineAt(recordStart), fields });
      return records;
    }
    if (text[i] === '\n') {
      records.push({ line: lineAt(recordStart), fields });
      fields = [];
      recordStart = i + 1;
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

const SSL_ON = ['', 'ssl', 'tls'];
const SSL_OFF = ['starttls', 'none', 'plain'];

/** SSL is on for "ssl" or "tls" in any letter case, and for an empty field; off for "starttls", "none" and "plain"; null for any other word. */
export function importSsl(field: string): boolean | null {
  const word = field.toLowerCase();
  return SSL_ON.includes(word) ? true : SSL_OFF.includes(word) ? false : null;
}

// An address: one "@" with text on both sides and no space, control
// character, quote or list separator.
const ADDRESS = /^[^\s\x00-\x1f\x7f@",;<>()[\]\\]+@[^\s\x00-\x1f\x7f@",;<>()[\]\\]+$/;
// A host name or IPv4 address, or an IPv6 address without brackets.
const HOST_NAME = /^[A-Za-z0-9](?:[A-Za-z0-9._-]*[A-Za-z0-9])?$/;
const IPV6 = /^[0-9A-Fa-f.]*:[0-9A-Fa-f:.]*$/;

export const MAX_PORT = 65535;

/** A value of the row as a reason quotes it: cut after 40 characters. */
function quoted(text: string): string {
  return `"${text.length > 40 ? `${text.slice(0, 40)}...` : text}"`;
}

/** One row of the file that was not imported. */
export interface RejectedRow {
  /** The line of the file the row begins on, counting from 1. */
  line: number;
  /** Why, in words; the password is never quoted. */
  reasons: string[];
}

export interface CsvImport {
  /** The rows that passed, in file order. */
  accounts: BatchAccount[];
  rejected: RejectedRow[];
}

type RowFields = [email: string, pass: string, server: string, port: string, security: string];

/** What is wrong with a row's fields; empty for a row that can be queued. */
export function rowProblems([email, pass, server, port, security]: RowFields): string[] {
  const problems: string[] = [];
  if (email === '') problems.push('the e-mail address is missing');
  else if (!ADDRESS.test(email)) problems.push(`the e-mail address ${quoted(email)} is not valid`);
  if (pass === '') problems.push('the password is missing');
  if (server === '') problems.push('the IMAP server is missing');
  else if (!HOST_NAME.test(server) && !IPV6.test(server)) problems.push(`the IMAP server ${quoted(server)} is not a host name`);
  const number = importPort(port);
  if (!(number >= 1 && number <= MAX_PORT)) problems.push(`the port ${quoted(port)} is not a number from 1 to ${MAX_PORT}`);
  if (importSsl(security) === null) problems.push(`the security ${quoted(security)} is not SSL, TLS, STARTTLS, NONE or PLAIN`);
  return problems;
}

/**
 * The accounts of a CSV file, in file order, and the rows that do not make
 * one. Bytes that are not valid UTF-8 become the replacement character; a
 * byte-order mark is dropped. A row needs an e-mail address, a password,
 * a host name, a port from 1 to 65535 (993 when empty) and a known
 * security word (SSL when empty).
 */
export function readBatchCsv(bytes: Uint8Array): CsvImport {
  const text = new TextDecoder('utf-8').decode(bytes);
  const records = csvRecords(text).filter((record) => !isBlankRecord(record.fields));
  const accounts: BatchAccount[] = [];
  const rejected: RejectedRow[] = [];
  for (const { line, fields } of records.slice(1)) {
    const [email, pass, server, port, security, provider] = [0, 1, 2, 3, 4, 5].map((k) => value(fields[k]));
    const reasons = rowProblems([email, pass, server, port, security]);
    if (reasons.length > 0) {
      rejected.push({ line, reasons });
      continue;
    }
    // Exactly these five keys: an imported account signs in with its
    // password over IMAP, and the absent client keys reach the host as absent.
    const credentials = { user: email, pass, server, port: importPort(port), useSsl: importSsl(security) === true };
    accounts.push({
      provider: provider.toLowerCase() || 'imap',
      credentials: credentials as BatchAccount['credentials'],
      folders: [],
      email,
      signIn: { state: 'untried' },
    });
  }
  return { accounts, rejected };
}

/** The rows listed one by one in the report; the rest are counted. */
const REPORTED_ROWS = 20;

/** The message about the rows that were not imported: each with its line and reasons. */
export function rejectionReport(rejected: readonly RejectedRow[], imported: number): string {
  const head =
    rejected.length === 1 ? '1 row of the file was not imported' : `${rejected.length} rows of the file were not imported`;
  const lines = rejected.slice(0, REPORTED_ROWS).map(({ line, reasons }) => `Line ${line}: ${reasons.join('; ')}.`);
  if (rejected.length > REPORTED_ROWS) lines.push(`... and ${rejected.length - REPORTED_ROWS} more.`);
  const added = imported === 0 ? 'No row was imported.' : imported === 1 ? 'The other row was imported.' : `The other ${imported} rows were imported.`;
  return `${head}:\n\n${lines.join('\n')}\n\n${added}`;
}
