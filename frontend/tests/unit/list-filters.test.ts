// The quick search and the "Advanced Filters" over loaded rows, and the
// date fields' typing rules.

import { describe, expect, it } from 'vitest';
import { completeDate, pickedDate, typeDate } from '../../src/model/dateField';
import { filterRows, filtersInForce, NO_FILTERS, rowInstant, type ListFilters } from '../../src/model/listFilters';
import type { EmailPreview } from '../../src/services/records';

const row = (id: string, from: string, subject: string, date = ''): EmailPreview => ({ id, from, subject, date, size: '1 KB' });

const rows = [
  row('1', 'Billing <billing@shop.example>', 'Invoice 2025-001', 'Tue, 14 Jan 2025 23:59:59 +0000'),
  row('2', 'Inventory Team <stock@example.org>', 'Weekly numbers', 'Wed, 15 Jan 2025 00:00:00 +0000'),
  row('3', 'ann@example.org', 'Re: invoice, project kickoff', 'Wed, 15 Jan 2025 12:00:00 +0100'),
  row('4', 'team@example.org', 'Lunch', 'Thu, 16 Jan 2025 00:00:00 +0000'),
  row('5', 'bob@example.org', 'No date here', ''),
  row('6', 'eve@example.org', 'Unreadable date', 'sometime last week'),
  row('7', 'graph@example.org', 'Graph mail', '2025-01-16T00:00:01Z'),
  row('8', 'cal@example.org', 'All-day event', '2025-01-13'),
];

const ids = (quick: string, filters: Partial<ListFilters> = {}) =>
  filterRows(rows, quick, { ...NO_FILTERS, ...filters }).map((r) => r.id);

describe('quick search and filters', () => {
  it.each<[string, string, Partial<ListFilters>, string[]]>([
    ['nothing set keeps every row', '', {}, ['1', '2', '3', '4', '5', '6', '7', '8']],
    ['quick search in subject or from, any case', 'INV', {}, ['1', '2', '3']],
    ['quick search in from only', 'shop.example', {}, ['1']],
    ['sender tests only from', '', { sender: 'TEAM' }, ['2', '4']],
    ['subject keeps the whole text, comma included', '', { subject: 'invoice, project' }, ['3']],
    ['subject with a comma is not a list', '', { subject: 'invoice, lunch' }, []],
    ['tests combine', 'example.org', { subject: 'lunch' }, ['4']],
    // 2025-01-15 00:00 UTC through 2025-01-16 00:00 UTC, both ends kept.
    ['one day, both ends inclusive', '', { fromDate: '2025-01-15', toDate: '2025-01-15' }, ['2', '3', '4', '5', '6']],
    ['lower bound only', '', { fromDate: '2025-01-16' }, ['4', '5', '6', '7']],
    ['upper bound only: the next midnight still passes', '', { toDate: '2025-01-14' }, ['1', '2', '5', '6', '8']],
    ['a bound that is no calendar date sets no limit', '', { fromDate: '2025-15-20' }, ['1', '2', '3', '4', '5', '6', '7', '8']],
    ['February 30th sets no limit', '', { toDate: '2025-02-30', fromDate: '2025-01-16' }, ['4', '5', '6', '7']],
  ])('%s', (_, quick, filters, expected) => {
    expect(ids(quick, filters)).toEqual(expected);
  });

  it.each<[Partial<ListFilters>, boolean]>([
    [{}, false],
    [{ sender: 'a' }, true],
    [{ subject: 'a' }, true],
    [{ fromDate: '2025-01-01' }, true],
    [{ toDate: '2025-15-20' }, true],
  ])('filters %j in force: %s', (filters, inForce) => {
    expect(filtersInForce({ ...NO_FILTERS, ...filters })).toBe(inForce);
  });
});

describe('row dates', () => {
  it.each<[string, string | null]>([
    ['Tue, 14 Jan 2025 10:22:33 +0000', '2025-01-14T10:22:33.000Z'],
    ['Tue, 14 Jan 2025 10:22:33 -0530', '2025-01-14T15:52:33.000Z'],
    ['14 Jan 2025 10:22 +0200', '2025-01-14T08:22:00.000Z'],
    ['Tue, 14 Jan 2025 10:22:33 +0000 (UTC)', '2025-01-14T10:22:33.000Z'],
    ['Tue,  14  Jan  2025  10:22:33  GMT', '2025-01-14T10:22:33.000Z'],
    ['Tue, 14 Jan 2025 10:22:33 EST', '2025-01-14T15:22:33.000Z'],
    ['Tue, 14 Jan 25 10:22:33 +0000', '2025-01-14T10:22:33.000Z'],
    ['Tue, 14 Jan 99 10:22:33 +0000', '1999-01-14T10:22:33.000Z'],
    ['2025-01-14T10:22:33Z', '2025-01-14T10:22:33.000Z'],
    ['2025-01-14T10:22:33.5+01:00', '2025-01-14T09:22:33.500Z'],
    ['2025-01-14', '2025-01-14T00:00:00.000Z'],
    ['', null],
    ['Unknown', null],
    ['Tue, 31 Feb 2025 10:22:33 +0000', null],
  ])('%j is %j', (date, iso) => {
    const instant = rowInstant(date);
    expect(instant === null ? null : new Date(instant).toISOString()).toBe(iso);
  });

  it('reads an ISO date-time without a zone as local time', () => {
    expect(rowInstant('2025-01-14T10:22:33')).toBe(new Date(2025, 0, 14, 10, 22, 33).getTime());
  });
});

describe('date fields', () => {
  // Each keystroke: the field's text before it, plus the typed character.
  const typeAll = (keys: string) => [...keys].reduce((text, key) => typeDate(text + key).text, '');

  it.each<[string, string]>([
    ['01152025', '01/15/2025'],
    ['0/', '0'],
    ['01/', '01'],
    ['011', '01/1'],
    ['0115', '01/15'],
    ['01152', '01/15/2'],
    ['ab01x15', '01/15'],
    ['011520251999', '01/15/2025'],
  ])('typing %j shows %j', (keys, shown) => {
    expect(typeAll(keys)).toBe(shown);
  });

  it.each<[string, string]>([
    ['1/5/2025', '15/20/25'],
    ['01/15/2025', '01/15/2025'],
    ['2025-01-15', '20/25/0115'],
  ])('pasting %j shows %j', (pasted, shown) => {
    expect(typeDate(pasted).text).toBe(shown);
  });

  it.each<[string, string | null]>([
    ['01/15/2025', '2025-01-15'],
    ['01/15/202', null],
    // A date that does not exist bounds nothing.
    ['15/20/2025', ''],
  ])('typed %j sets the bound %j', (text, bound) => {
    expect(typeDate(text).bound ?? null).toBe(bound);
  });

  it.each<[string, { text: string; bound: string } | null]>([
    ['01/15/20', { text: '01/15/2020', bound: '2020-01-15' }],
    ['15/20/25', { text: '15/20/2025', bound: '' }],
    ['1/5/2025', { text: '01/05/2025', bound: '2025-01-05' }],
    ['01/15/202', null],
    ['01/15', null],
    ['', null],
  ])('leaving %j gives %j', (text, completed) => {
    expect(completeDate(text)).toEqual(completed);
  });

  it.each<[string, string]>([
    ['2025-01-15', '01/15/2025'],
    ['', ''],
  ])('bound %j shows as %j', (bound, text) => {
    expect(pickedDate(bound).text).toBe(text);
    expect(typeDate(text).bound ?? '').toBe(bound);
  });
});
