// @vitest-environment jsdom
// The message dialog in a DOM against the stand-in host bridge: what it
// shows for each kind of item and body, the status line's lifetime, and
// what it keeps from one opening to the next.

import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { MessageDialog, type MessageDialogProps } from '../../src/dialogs/MessageDialog';
import { invoke } from '../../src/services';
import type { EmailDetails, EmailPreview } from '../../src/services/records';
import { yahooAccount } from '../support/accounts';
import { installFakeHost, type FakeHostController } from '../support/fake-host.js';

let host: FakeHostController;
let answer: (name: string) => [boolean, string];

beforeAll(() => {
  host = installFakeHost(window, (_kind, name) => answer(name));
});

beforeEach(async () => {
  answer = () => [true, 'null'];
  await invoke('test_probe');
  host.calls.length = 0;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const account = yahooAccount();

const header = (extra: Partial<EmailPreview> = {}): EmailPreview => ({
  id: '42',
  from: 'Ann <ann@example.org>',
  subject: 'Quarterly planning',
  date: 'Tue, 14 Jan 2025 10:22:33 +0000',
  size: '2 KB',
  ...extra,
});

const body = (extra: Partial<EmailDetails>): EmailDetails => ({ body_html: null, body_text: null, attachments: [], ...extra });

function props(extra: Partial<MessageDialogProps>): MessageDialogProps {
  return {
    isOpen: true,
    onClose: () => undefined,
    header: header(),
    details: body({}),
    isLoading: false,
    credentials: account,
    folder: 'INBOX',
    ...extra,
  };
}

const dialogText = () => screen.getByRole('dialog').textContent ?? '';

describe('content by kind', () => {
  it.each<[string, Partial<MessageDialogProps>, string[], string[]]>([
    [
      'calendar item without location or description',
      { folder: 'virtual_calendar', details: body({ body_text: '{"start":"2025-01-20T09:00:00Z","end":"2025-01-20T10:00:00Z","location":"","description":""}' }) },
      ['2025-01-20T09:00:00Z — 2025-01-20T10:00:00Z', 'Online Meeting', 'Ann <ann@example.org>', 'No description provided.'],
      [],
    ],
    [
      'calendar item of a Zoho account',
      { folder: 'virtual_calendar', details: body({ body_text: '{"event_id":"e1","description":"Exported Zoho Calendar Event"}' }) },
      [' — ', 'Exported Zoho Calendar Event'],
      ['No description provided.'],
    ],
    [
      'calendar item whose fields are not an object',
      { folder: 'virtual_calendar', details: body({ body_text: '[1,2]' }) },
      ['Online Meeting', 'No description provided.'],
      [],
    ],
    [
      'contact with every field empty',
      { folder: 'virtual_contacts', details: body({ body_text: '{"phone":"","company":"","jobTitle":"","website":""}' }) },
      ['Contact', 'Not provided', 'Personal Contact', 'N/A', 'Ann <ann@example.org>'],
      [],
    ],
    [
      'contact with fields',
      { folder: 'virtual_contacts', details: body({ body_text: '{"phone":"+1 555 0100","company":"Example Ltd","jobTitle":"CTO","website":""}' }) },
      ['CTO', '+1 555 0100', 'Example Ltd', 'N/A'],
      ['Not provided', 'Personal Contact'],
    ],
    ['task', { folder: 'virtual_tasks', details: body({ body_text: '{"title":"File taxes","status":"needsAction"}' }) }, ['{"title":"File taxes","status":"needsAction"}'], []],
    ['empty note page', { folder: 'virtual_journals', details: body({ body_text: '' }) }, ['No content available.'], []],
    ['mail with HTML and text: the frame only', { details: body({ body_html: '<p>Hi</p>', body_text: 'Plain twin' }) }, [], ['Plain twin']],
    ['mail with an empty HTML body: the text', { details: body({ body_html: '', body_text: 'Plain body' }) }, ['Plain body'], []],
    ['mail without a body', { details: body({}) }, ['No message content available.'], []],
    ['a mail folder named Contacts shows messages', { folder: 'Contacts', details: body({ body_text: 'Hello' }) }, ['Hello'], ['Personal Contact']],
    ['no details', { details: null }, ['Could not load message content.'], ['Attachments']],
    ['loading', { details: null, isLoading: true }, ['Downloading Message Content...'], ['Could not load message content.']],
  ])('%s', (_, extra, shown, absent) => {
    render(<MessageDialog {...props(extra)} />);
    for (const text of shown) {
      expect(dialogText()).toContain(text);
    }
    for (const text of absent) {
      expect(dialogText()).not.toContain(text);
    }
    const frame = screen.queryByTitle('Email Content');
    expect(frame !== null).toBe(Boolean(extra.details?.body_html));
  });

  it('titles a row without subject "Message Preview" and shows its UID', () => {
    render(<MessageDialog {...props({ header: header({ subject: '', id: '9001' }) })} />);
    expect(screen.getByRole('heading', { name: 'Message Preview' })).toBeTruthy();
    expect(screen.getByText('UID: 9001')).toBeTruthy();
  });

  it('opens description links only through the opener service', async () => {
    const description = '<p>Join <a href="https://meet.example.org/r/1" target="_blank">here</a></p><a href="javascript:alert(1)">bad</a>';
    render(<MessageDialog {...props({ folder: 'virtual_calendar', details: body({ body_text: JSON.stringify({ description }) }) })} />);
    fireEvent.click(screen.getByText('here'));
    fireEvent.click(screen.getByText('bad'));
    await act(() => invoke('test_probe'));
    expect(host.calls.filter((call) => call.name === 'opener.open').map((call) => call.args)).toEqual([
      { url: 'https://meet.example.org/r/1' },
    ]);
  });
});

describe('status line and openings', () => {
  const withAttachment = body({ body_text: 'See attached', attachments: [{ filename: 'a.txt', mime_type: 'text/plain', size: 3 }] });

  it('clears "Saved to Downloads" after 5 seconds and keeps "Download failed"', async () => {
    // Fake clocks that still move on their own, so the bridge's own timers run.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<MessageDialog {...props({ details: withAttachment })} />);
    answer = (name) => (name === 'download_attachment' ? [true, '"/home/ann/Downloads/a.txt"'] : [true, 'null']);
    fireEvent.click(screen.getByRole('button', { name: 'Download a.txt' }));
    expect(screen.getByTestId('status-line').textContent).toBe('Downloading a.txt...');
    await screen.findByText('Saved to Downloads: a.txt');
    act(() => vi.advanceTimersByTime(4900));
    expect(screen.getByTestId('status-line').textContent).toBe('Saved to Downloads: a.txt');
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByTestId('status-line')).toBeNull();

    answer = () => [false, 'Message not found'];
    fireEvent.click(screen.getByRole('button', { name: 'Download a.txt' }));
    await screen.findByText('Download failed: Message not found');
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByTestId('status-line').dataset.kind).toBe('error');
  });

  // The host keeps a file of that name already there and writes the next
  // free name, without the controls a name may hide behind.
  it('names the file the host actually wrote', async () => {
    const invoice = body({ attachments: [{ filename: 'invoice\u202Efdp.exe', mime_type: 'application/pdf', size: 3 }] });
    render(<MessageDialog {...props({ details: invoice })} />);
    answer = (name) => (name === 'download_attachment' ? [true, '"/home/ann/Downloads/invoicefdp (2).exe"'] : [true, 'null']);
    fireEvent.click(screen.getByRole('button', { name: 'Download invoice\u202Efdp.exe' }));
    await screen.findByText('Saved to Downloads: invoicefdp (2).exe');
  });

  it('starts each opening without preview or status line and keeps the maximised frame', async () => {
    answer = (name) => (name === 'get_attachment_preview' ? [false, 'Attachment not found: a.txt'] : [true, 'null']);
    const { rerender } = render(<MessageDialog {...props({ details: withAttachment })} />);
    fireEvent.click(screen.getByText('a.txt'));
    await screen.findByText('Preview failed: Attachment not found: a.txt');
    fireEvent.click(screen.getByRole('button', { name: 'Maximise' }));
    fireEvent.click(screen.getByRole('button', { name: '1 Attachments' }));

    rerender(<MessageDialog {...props({ details: withAttachment, isOpen: false })} />);
    rerender(<MessageDialog {...props({ details: withAttachment, header: header({ id: '43' }) })} />);
    expect(screen.queryByTestId('status-line')).toBeNull();
    expect(screen.getByRole('dialog').dataset.maximised).toBe('true');
    expect(screen.getByRole('button', { name: 'Restore' })).toBeTruthy();
    // The attachment list stays folded.
    expect(screen.queryByText('a.txt')).toBeNull();
  });
});
