// The batch CSV: the template and the import of a file's rows.

import { describe, expect, it } from 'vitest';
import { CSV_TEMPLATE, parseBatchCsv } from '../../src/batch/csv';
import { serverAndPort } from '../../src/batch/queue';

const HEADER = 'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)';
const bytes = (text: string) => new TextEncoder().encode(text);
/** The imported rows as [email, pass, server, port, ssl, provider]. */
const rows = (input: string | Uint8Array) =>
  parseBatchCsv(typeof input === 'string' ? bytes(input) : input).map((a) => [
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
    ['two fields, or an empty password: skipped', `${HEADER}\na@x,p\nb@x,,imap.y\n,p,imap.z\nc@x,p, \n`, []],
    ['exactly three fields', `${HEADER}\na@x,p,imap.x`, [['a@x', 'p', 'imap.x', 993, true, 'imap']]],
    ['spaces around the commas', `${HEADER}\n a@x , p , imap.x , 587 \n`, [['a@x', 'p', 'imap.x', 587, true, 'imap']]],
    ['fields after the sixth are ignored', `${HEADER}\na@x,p,imap.x,993,ssl,gmail,extra,more\n`, [['a@x', 'p', 'imap.x', 993, true, 'gmail']]],
    ['port from its leading digits', `${HEADER}\na@x,p,imap.x,993abc\nb@x,p,imap.x,\n`, [
      ['a@x', 'p', 'imap.x', 993, true, 'imap'],
      ['b@x', 'p', 'imap.x', 993, true, 'imap'],
    ]],
    ['a port without leading digits keeps the line', `${HEADER}\na@x,p,imap.x,abc\n`, [['a@x', 'p', 'imap.x', Number.NaN, true, 'imap']]],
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
    const [account] = parseBatchCsv(bytes(`${HEADER}\na@x,p,imap.x,143,none,\n`));
    expect(account).toEqual({
      provider: 'imap',
      credentials: { user: 'a@x', pass: 'p', server: 'imap.x', port: 143, useSsl: false },
      folders: [],
      email: 'a@x',
    });
    expect(Object.keys(account.credentials)).toEqual(['user', 'pass', 'server', 'port', 'useSsl']);
    // A port that is no number reaches the host as null, which refuses it.
    expect(JSON.parse(JSON.stringify(rows(`${HEADER}\na@x,p,s,x`)[0]))[3]).toBeNull();
  });

  it('shows an unreadable port as "invalid"', () => {
    expect(serverAndPort({ server: 'imap.x', port: 993 })).toBe('imap.x:993');
    expect(serverAndPort({ server: 'imap.x', port: Number.NaN })).toBe('imap.x:invalid');
  });
});
