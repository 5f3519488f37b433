// The batch CSV: the template and the import of a file's rows.

import { describe, expect, it } from 'vitest';
import { CSV_TEMPLATE, readBatchCsv, rejectionReport } from '../../src/batch/csv';
import { serverAndPort } from '../../src/batch/queue';

const HEADER = 'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)';
const bytes = (text: string) => new TextEncoder().encode(text);
/** The imported rows as [email, pass, server, port, ssl, provider]. */
const rows = (input: string | Uint8Array) =>
  readBatchCsv(typeof input === 'string' ? bytes(input) : input).accounts.map((a) => [
    a.email,
    a.credentials.pass,
    a.credentials.server,
    a.credentials.port,
    a.credentials.useSsl,
    a.provider,
  ]);

describe('the template', () => {
  it('is four lines, each ending with a line feed, that import as three accounts', () => {
    const lines = CSV_TEMPLATE.split('\n');
    expect(lines).toHaveLength(5);
    expect(lines[0]).toBe(HEADER);
    expect(lines[4]).toBe('');
    expect(rows(CSV_TEMPLATE)).toEqual([
      ['john.doe@gmail.com', 'app_password_here', 'imap.gmail.com', 993, true, 'gmail'],
      ['jane.smith@outlook.com', 'password_here', 'outlook.office365.com', 993, true, 'office365'],
      ['it.admin@yourcompany.com', 'password_here', 'imap.yourcompany.com', 993, true, 'imap'],
    ]);
  });
});

describe('import', () => {
  it.each<[string, string, unknown[][]]>([
    ['only a header', `${HEADER}\n\n  \n`, []],
    ['no header: the first account line is lost', 'a@x,p,imap.x\nb@x,q,imap.y\n', [['b@x', 'q', 'imap.y', 993, true, 'imap']]],
    ['blank lines before the header', `\n \t\n${HEADER}\na@x,p,imap.x\n`, [['a@x', 'p', 'imap.x', 993, true, 'imap']]],
    ['CRLF line ends', `${HEADER}\r\na@x,p,imap.x,143,none,IMAP\r\n`, [['a@x', 'p', 'imap.x', 143, false, 'imap']]],
    ['exactly three fields', `${HEADER}\na@x,p,imap.x`, [['a@x', 'p', 'imap.x', 993, true, 'imap']]],
    ['spaces around the commas', `${HEADER}\n a@x , p , imap.x , 587 \n`, [['a@x', 'p', 'imap.x', 587, true, 'imap']]],
    ['fields after the sixth are ignored', `${HEADER}\na@x,p,imap.x,993,ssl,gmail,extra,more\n`, [['a@x', 'p', 'imap.x', 993, true, 'gmail']]],
    ['port from its leading digits', `${HEADER}\na@x,p,imap.x,993abc\nb@x,p,imap.x,\n`, [
      ['a@x', 'p', 'imap.x', 993, true, 'imap'],
      ['b@x', 'p', 'imap.x', 993, true, 'imap'],
    ]],
    ['security words', `${HEADER}\na@x,p,s,1,SSL\nb@x,p,s,1,Tls\nc@x,p,s,1,STARTTLS\nd@x,p,s,1,plain\ne@x,p,s,1,\n`, [
      ['a@x', 'p', 's', 1, true, 'imap'],
      ['b@x', 'p', 's', 1, true, 'imap'],
      ['c@x', 'p', 's', 1, false, 'imap'],
      ['d@x', 'p', 's', 1, false, 'imap'],
      ['e@x', 'p', 's', 1, true, 'imap'],
    ]],
    ['provider lower-cased, an unknown one kept', `${HEADER}\na@x,p,s,1,ssl,GMAIL\nb@x,p,s,1,ssl,Zoho\n`, [
      ['a@x', 'p', 's', 1, true, 'gmail'],
      ['b@x', 'p', 's', 1, true, 'zoho'],
    ]],
    ['repeated and case-different addresses all come in', `${HEADER}\na@x,p,s\na@x,q,s\nA@x,r,s\n`, [
      ['a@x', 'p', 's', 993, true, 'imap'],
      ['a@x', 'q', 's', 993, true, 'imap'],
      ['A@x', 'r', 's', 993, true, 'imap'],
    ]],
    ['a quoted password holding a comma', `${HEADER}\na@x,"pa,ss",imap.x\n`, [['a@x', 'pa,ss', 'imap.x', 993, true, 'imap']]],
    ['doubled quotes and a line break inside quotes', `${HEADER}\na@x,"say ""hi""\nnow",imap.x\n`, [
      ['a@x', 'say "hi"\nnow', 'imap.x', 993, true, 'imap'],
    ]],
    ['quoted text is kept as it is, spaces included', `${HEADER}\n"a@x" , " p " ,"imap.x"\r\n`, [['a@x', ' p ', 'imap.x', 993, true, 'imap']]],
    ['a quote inside an unquoted field is an ordinary character', `${HEADER}\na@x,pa"ss,imap.x\n`, [['a@x', 'pa"ss', 'imap.x', 993, true, 'imap']]],
    ['a quoted empty password is still empty', `${HEADER}\na@x,"",imap.x\n`, []],
    ['a quoted header holding a comma is one line', `"Email, the address",Password,IMAP_Server\na@x,p,imap.x\n`, [['a@x', 'p', 'imap.x', 993, true, 'imap']]],
  ])('%s', (_, text, expected) => {
    expect(rows(text)).toEqual(expected);
  });

  it('drops a byte-order mark and reads bytes that are not UTF-8 as replacement characters', () => {
    const file = new Uint8Array([
      0xef, 0xbb, 0xbf, ...bytes(`${HEADER}\n`),
      ...bytes('a@x,p'), 0xff, 0xfe, ...bytes(',imap.x\n'),
      ...bytes('b@x,\u00e9t\u00e9,imap.y\n'),
    ]);
    expect(rows(file)).toEqual([
      ['a@x', 'p\ufffd\ufffd', 'imap.x', 993, true, 'imap'],
      ['b@x', '\u00e9t\u00e9', 'imap.y', 993, true, 'imap'],
    ]);
    // With the mark the header is still the first line.
    expect(rows(new Uint8Array([0xef, 0xbb, 0xbf, ...bytes('a@x,p,imap.x\nb@x,p,imap.y\n')]))).toHaveLength(1);
  });

  it('builds exactly the five connection keys and an empty folder list', () => {
    const [account] = readBatchCsv(bytes(`${HEADER}\na@x,p,imap.x,143,none,\n`)).accounts;
    expect(account).toEqual({
      provider: 'imap',
      credentials: { user: 'a@x', pass: 'p', server: 'imap.x', port: 143, useSsl: false },
      folders: [],
      email: 'a@x',
      signIn: { state: 'untried' },
    });
    expect(Object.keys(account.credentials)).toEqual(['user', 'pass', 'server', 'port', 'useSsl']);
  });

  it('shows the server and port of a queued account', () => {
    expect(serverAndPort({ server: 'imap.x', port: 993 })).toBe('imap.x:993');
    expect(serverAndPort({ server: 'imap.x', port: Number.NaN })).toBe('imap.x:invalid');
  });
});

describe('rows that are not imported', () => {
  const rejected = (text: string) => readBatchCsv(bytes(`${HEADER}\n${text}`)).rejected;

  it.each<[string, string, [number, string[]][]]>([
    ['a port that is no number, out of range, or zero', 'a@x,p,imap.x,notaport\nb@x,p,imap.x,65536\nc@x,p,imap.x,0\nd@x,p,imap.x,65535\n', [
      [2, ['the port "notaport" is not a number from 1 to 65535']],
      [3, ['the port "65536" is not a number from 1 to 65535']],
      [4, ['the port "0" is not a number from 1 to 65535']],
    ]],
    ['missing fields, each named', 'a@x,p\nb@x,,imap.y\n,p,imap.z\nc@x,p, \n', [
      [2, ['the IMAP server is missing']],
      [3, ['the password is missing']],
      [4, ['the e-mail address is missing']],
      [5, ['the IMAP server is missing']],
    ]],
    ['an address without "@", with a space, or with two', 'ann,p,imap.x\nann smith@x,p,imap.x\na@b@c,p,imap.x\n', [
      [2, ['the e-mail address "ann" is not valid']],
      [3, ['the e-mail address "ann smith@x" is not valid']],
      [4, ['the e-mail address "a@b@c" is not valid']],
    ]],
    ['a server that is no host name; IPv4 and IPv6 addresses pass', 'a@x,p,imap x\nb@x,p,https://imap.x/\nc@x,p,-imap\nd@x,p,192.0.2.7\ne@x,p,2001:db8::7\n', [
      [2, ['the IMAP server "imap x" is not a host name']],
      [3, ['the IMAP server "https://imap.x/" is not a host name']],
      [4, ['the IMAP server "-imap" is not a host name']],
    ]],
    ['an unknown security word', 'a@x,p,imap.x,993,yes\nb@x,p,imap.x,993,SSL/TLS\n', [
      [2, ['the security "yes" is not SSL, TLS, STARTTLS, NONE or PLAIN']],
      [3, ['the security "SSL/TLS" is not SSL, TLS, STARTTLS, NONE or PLAIN']],
    ]],
    ['every problem of a row at once, the password never quoted', 'bad,secret-pw,,x,maybe\n', [
      [2, ['the e-mail address "bad" is not valid', 'the IMAP server is missing', 'the port "x" is not a number from 1 to 65535', 'the security "maybe" is not SSL, TLS, STARTTLS, NONE or PLAIN']],
    ]],
    ['line numbers count blank lines and line breaks inside quotes', '\na@x,"two\nlines",imap.x\n\nb@x,p,imap.x,x\n', [[6, ['the port "x" is not a number from 1 to 65535']]]],
    ['a long value is cut', `a@x,p,${'h'.repeat(60)}.x,993\n`.replace('.x,993', ' .x,993'), [
      [2, [`the IMAP server "${'h'.repeat(40)}..." is not a host name`]],
    ]],
  ])('%s', (_, text, expected) => {
    expect(rejected(text).map((row) => [row.line, row.reasons])).toEqual(expected);
  });

  it('queues the good rows of a file that also has bad ones', () => {
    const result = readBatchCsv(bytes(`${HEADER}\na@x,p,imap.x,notaport\nb@x,p,imap.x,143,none\n`));
    expect(result.accounts.map((account) => [account.email, account.credentials.port])).toEqual([['b@x', 143]]);
    expect(result.rejected.map((row) => row.line)).toEqual([2]);
  });

  it('reports them once, line by line, and counts what it does not list', () => {
    expect(rejectionReport([{ line: 3, reasons: ['the port "notaport" is not a number from 1 to 65535'] }], 2)).toBe(
      '1 row of the file was not imported:\n\nLine 3: the port "notaport" is not a number from 1 to 65535.\n\nThe other 2 rows were imported.',
    );
    const many = Array.from({ length: 25 }, (_, k) => ({ line: k + 2, reasons: ['the password is missing', 'the IMAP server is missing'] }));
    const text = rejectionReport(many, 0);
    expect(text.split('\n')).toEqual([
      '25 rows of the file were not imported:',
      '',
      ...many.slice(0, 20).map((row) => `Line ${row.line}: the password is missing; the IMAP server is missing.`),
      '... and 5 more.',
      '',
      'No row was imported.',
    ]);
  });
});
