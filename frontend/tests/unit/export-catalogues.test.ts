import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { writtenFormats } from 'virtual:converter-formats';
import { ExportFormats } from '../../src/catalogues/exportFormats';
import { MigrationTargets, searchTargets, targetById, targetForm } from '../../src/catalogues/migrationTargets';
import { directoryIcon, searchDirectory, ServerDirectory } from '../../src/catalogues/serverDirectory';
import { zohoRegion, ZOHO_REGIONS } from '../../src/catalogues/zohoRegions';
import { FORMATS_HEADER, parseWrittenFormats } from '../../scripts/converter-formats.mjs';

const host = (id: string) => targetById(id)?.server;
const LOOPBACK = /^(127\.0\.0\.1|::1|localhost)$/;

describe('migration targets', () => {
  it('has 48 rows with unique lower-case ids, in catalogue order', () => {
    const ids = MigrationTargets.map((row) => row.id);
    expect(ids).toHaveLength(48);
    expect(new Set(ids).size).toBe(48);
    expect(ids.every((id) => id === id.toLowerCase())).toBe(true);
    expect(ids.slice(0, 4)).toEqual(['gmail', 'office365', 'zoho', 'thunderbird']);
    expect(ids.at(-1)).toBe('imap');
  });

  it.each<[string, (value: string | undefined) => boolean]>([
    ['gmail', (h) => !!h?.includes('gmail')],
    ['office365', (h) => !!h?.includes('office365')],
    ['zoho', (h) => h === zohoRegion('com').server],
    ['outlook_com', (h) => !!h?.includes('outlook') && h === host('windows_live_mail')],
    ['hostinger', (h) => h === 'imap.hostinger.com'],
    ['godaddy', (h) => !!h?.startsWith('imap.')],
  ])('the host of %s meets its constraint', (id, holds) => {
    expect(holds(host(id))).toBe(true);
  });

  it('gives the bridge rows the loopback address, port 1143 and no TLS', () => {
    for (const id of ['protonmail', 'tutanota']) {
      const row = targetById(id)!;
      expect(row.server).toMatch(LOOPBACK);
      expect([row.port, row.ssl]).toEqual(['1143', false]);
    }
    expect([targetById('earthlink')!.port, targetById('earthlink')!.ssl]).toEqual(['143', false]);
  });

  it('has server, port and TLS together, and none on the five rows without a host', () => {
    const without = MigrationTargets.filter((row) => row.server === undefined).map((row) => row.id);
    expect(without).toEqual(['thunderbird', 'zimbra', 'lotus_notes', 'exchange', 'imap']);
    for (const row of MigrationTargets) {
      expect([row.port === undefined, row.ssl === undefined]).toEqual([row.server === undefined, row.server === undefined]);
    }
    // Every other row: port 993 with TLS.
    const plain = MigrationTargets.filter((row) => row.server !== undefined && !['protonmail', 'tutanota', 'earthlink'].includes(row.id));
    expect(plain).toHaveLength(40);
    expect(plain.every((row) => row.port === '993' && row.ssl === true)).toBe(true);
  });

  it('marks direct sign-in on gmail, office365 and yahoo only', () => {
    expect(MigrationTargets.filter((row) => row.hasDirectAuth).map((row) => row.id)).toEqual(['gmail', 'office365', 'yahoo']);
  });

  it.each<[string, string[]]>([
    ['_', ['amazon_workmail', 'lotus_notes', 'mail_com', 'mail_ru', 'outlook_com', 'windows_live_mail']],
    ['365', ['office365']],
    ['live', ['windows_live_mail']],
    ['hosting', ['hostinger', 'inmotion', 'a2hosting']],
    ['ZOHO', ['zoho']],
    ['nothing-like-this', []],
  ])('search %j finds %j', (text, ids) => {
    expect(searchTargets(text).map((row) => row.id)).toEqual(ids);
  });

  it('tells each target its form', () => {
    const forms: Record<string, number> = {};
    for (const row of MigrationTargets) {
      forms[targetForm(row.id)] = (forms[targetForm(row.id)] ?? 0) + 1;
    }
    expect(forms).toEqual({
      browser: 2,
      zoho: 1,
      office365: 1,
      domain: 3,
      serverAddress: 2,
      thunderbird: 1,
      imap: 1,
      password: 37,
    });
  });
});

describe('Zoho regions', () => {
  it('has the six regions in order, each host containing zoho and ending with its id', () => {
    expect(ZOHO_REGIONS.map((region) => region.id)).toEqual(['com', 'in', 'eu', 'com.cn', 'com.au', 'jp']);
    for (const region of ZOHO_REGIONS) {
      expect(region.server).toContain('zoho');
      expect(region.server.endsWith(`.${region.id}`)).toBe(true);
    }
  });

  it('falls back to the com host for an unknown region', () => {
    expect(zohoRegion('eu').server).toBe(ZOHO_REGIONS[2].server);
    expect(zohoRegion('xx').server).toBe(ZOHO_REGIONS[0].server);
  });
});

describe('server directory', () => {
  const row = (id: string) => ServerDirectory.find((entry) => entry.id === id)!;

  it('has 55 rows with unique ids', () => {
    expect(ServerDirectory).toHaveLength(55);
    expect(new Set(ServerDirectory.map((entry) => entry.id)).size).toBe(55);
  });

  it('meets the host constraints', () => {
    expect(row('gmail').server).toContain('gmail');
    expect(row('office365').server).toContain('office365');
    expect(row('outlook').server).toContain('outlook');
    expect(row('outlook_com').server).toBe(row('outlook').server);
    expect(row('zoho_in').server).toBe(zohoRegion('in').server);
    expect(row('zoho_eu').server).toBe(zohoRegion('eu').server);
    for (const id of ['protonmail', 'tutanota']) {
      expect(row(id).server).toMatch(LOOPBACK);
      expect([row(id).port, row(id).ssl]).toEqual(['1143', false]);
    }
    expect([row('earthlink').port, row('earthlink').ssl]).toEqual(['143', false]);
    const placeholders = ['bluehost', 'hostgator', 'lotus_notes', 'dovecot', 'hmailserver', 'zimbra', 'roundcube', 'exchange', 'icewarp', 'windows_live'];
    const own = row('dovecot').server.replace(/^mail\./, '');
    for (const id of placeholders) {
      expect(row(id).server).toBe(`mail.${own}`);
    }
    expect([row('cyrus').server, row('kerio').server]).toEqual([`imap.${own}`, `imap.${own}`]);
  });

  it('carries the catalogue row of every shared id with a host in both, except icewarp', () => {
    const shared = ServerDirectory.filter((entry) => targetById(entry.id)?.server !== undefined && entry.id !== 'icewarp');
    expect(shared.length).toBeGreaterThan(30);
    for (const entry of shared) {
      const target = targetById(entry.id)!;
      expect([entry.id, entry.server, entry.port, entry.ssl]).toEqual([entry.id, target.server, target.port, target.ssl]);
    }
    expect(row('icewarp').server).not.toBe(targetById('icewarp')!.server);
  });

  it.each<[string, string[]]>([
    ['zoho', ['zoho_in', 'zoho_eu']],
    ['365', ['office365']],
    ['live', ['outlook', 'windows_live']],
    ['_', []],
    // Part of a host whose name does not hold it.
    ['emailsrvr', ['rackspace']],
  ])('search %j finds %j', (text, ids) => {
    expect(searchDirectory(text).map((entry) => entry.id)).toEqual(ids);
  });

  it('picks the row icon by id', () => {
    expect(['gmail', 'zoho_in', 'yandex', 'dovecot'].map(directoryIcon)).toEqual(['mail', 'globe', 'globe', 'server']);
  });
});

describe('formats written by the converter', () => {
  it('come from the converter declaration and name formats the page knows', () => {
    expect(writtenFormats).toEqual(parseWrittenFormats(readFileSync(FORMATS_HEADER, 'utf8')));
    const known = new Set([...ExportFormats.map((format) => format.id), 'thunderbird']);
    expect(writtenFormats.filter((id) => !known.has(id))).toEqual([]);
    expect(writtenFormats).toContain('thunderbird');
  });

  it('refuse a declaration they cannot read', () => {
    expect(parseWrittenFormats('inline const std::set<std::string> kWrittenFormats = {"eml", "mbox"};')).toEqual(['eml', 'mbox']);
    expect(() => parseWrittenFormats('const auto kOther = {"eml"};')).toThrow(/no kWrittenFormats/);
    expect(() => parseWrittenFormats('kWrittenFormats = {"eml", kMore};')).toThrow(/not a plain list/);
    expect(() => parseWrittenFormats('kWrittenFormats = {};')).toThrow(/not a plain list/);
  });
});
