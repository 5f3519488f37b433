import { describe, expect, it } from 'vitest';
import { completeDate, pickedDate, typeDate } from '../../src/screens/export/dateField';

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
    ['13452024', '13/45/2024', '2024-13-45'],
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

describe('the picker', () => {
  it('shows a picked date as MM/DD/YYYY and empties both when cleared', () => {
    expect(pickedDate('2024-03-09')).toEqual({ text: '03/09/2024', bound: '2024-03-09' });
    expect(pickedDate('')).toEqual({ text: '', bound: '' });
  });
});
