import { describe, expect, it } from 'vitest';
import { completeDate, dateFilterProblem, dateProblem, pickedDate, typeDate } from '../../src/model/dateField';

// Runs a field as the user types: each keystroke appends to what the field
// shows; returns what it shows at the end and the bound it last set.
function typeKeys(keys: string, startBound = '') {
  let text = '';
  let bound = startBound;
  for (const key of keys) {
    const change = typeDate(text + key);
    text = change.text;
    bound = change.bound ?? bound;
  }
  return { text, bound };
}

describe('typing a date', () => {
  it.each<[string, string, string]>([
    ['12312024', '12/31/2024', '2024-12-31'],
    ['1', '1', ''],
    ['123', '12/3', ''],
    ['12/31', '12/31', ''],
    ['1/5/24', '15/24', ''],
    ['ab12-31x2024', '12/31/2024', '2024-12-31'],
    // The text is cut to ten characters before the slashes are set again.
    ['123120245', '12/31/2024', '2024-12-31'],
    // A date that does not exist shows as typed and sets no bound.
    ['13452024', '13/45/2024', ''],
    ['15012025', '15/01/2025', ''],
    ['02302025', '02/30/2025', ''],
    ['02292024', '02/29/2024', '2024-02-29'],
    ['02292025', '02/29/2025', ''],
  ])('keys %j show %j and set the bound to %j', (keys, text, bound) => {
    expect(typeKeys(keys)).toEqual({ text, bound });
  });

  it('shows pasted digits as two, two and six without setting the bound', () => {
    expect(typeDate('1231202412')).toEqual({ text: '12/31/202412' });
  });

  it('keeps the last complete date as the bound while the text is erased', () => {
    expect(typeDate('12/31/202')).toEqual({ text: '12/31/202' });
    expect(typeDate('')).toEqual({ text: '' });
  });
});

describe('leaving a field', () => {
  it.each<[string, { text: string; bound: string } | null]>([
    ['12/31/24', { text: '12/31/2024', bound: '2024-12-31' }],
    ['1/5/24', { text: '01/05/2024', bound: '2024-01-05' }],
    ['12/31/2024', { text: '12/31/2024', bound: '2024-12-31' }],
    ['15/24', null],
    ['', null],
    ['12/31/202', null],
    ['1/2/3', null],
  ])('%j -> %j', (text, result) => {
    expect(completeDate(text)).toEqual(result);
  });

  it('completes what the keys 1, 2, 3, 1, 2, 4 left', () => {
    const typed = typeKeys('123124');
    expect(typed.text).toBe('12/31/24');
    expect(completeDate(typed.text)).toEqual({ text: '12/31/2024', bound: '2024-12-31' });
  });
});

describe('a date that does not exist', () => {
  it.each<[string, string | null]>([
    ['', null],
    ['12/31/2024', null],
    ['02/29/2024', null],
    ['01/01/0024', null],
    ['15/01/2025', '15/01/2025 is not a date (MM/DD/YYYY).'],
    ['00/10/2025', '00/10/2025 is not a date (MM/DD/YYYY).'],
    ['04/31/2025', '04/31/2025 is not a date (MM/DD/YYYY).'],
    ['02/29/2100', '02/29/2100 is not a date (MM/DD/YYYY).'],
    ['12/31/202', 'Please enter the date as MM/DD/YYYY.'],
    ['15/24', 'Please enter the date as MM/DD/YYYY.'],
  ])('%j -> %j', (text, problem) => {
    expect(dateProblem(text)).toBe(problem);
  });

  it('leaves a short date that completes to no date without a bound', () => {
    expect(completeDate('15/1/25')).toEqual({ text: '15/01/2025', bound: '' });
  });

  it('refuses a run while the filter is on and a field holds no date', () => {
    expect(dateFilterProblem(true, { from: '15/01/2025', to: '' })).toBe('FROM date: 15/01/2025 is not a date (MM/DD/YYYY).');
    expect(dateFilterProblem(true, { from: '01/15/2025', to: '02/30' })).toBe('TO date: Please enter the date as MM/DD/YYYY.');
    expect(dateFilterProblem(true, { from: '', to: '01/15/2025' })).toBeNull();
    expect(dateFilterProblem(false, { from: '15/01/2025', to: 'x' })).toBeNull();
  });
});

describe('the picker', () => {
  it('shows a picked date as MM/DD/YYYY and empties both when cleared', () => {
    expect(pickedDate('2024-03-09')).toEqual({ text: '03/09/2024', bound: '2024-03-09' });
    expect(pickedDate('')).toEqual({ text: '', bound: '' });
  });
});
