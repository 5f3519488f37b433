// @vitest-environment jsdom
// The message dialog's logic: attachment size texts, icons and preview
// kinds, the kind of item from the folder, item fields, the cleaning of
// event descriptions and the frame document.

import { describe, expect, it } from 'vitest';
import {
  attachmentIcon,
  previewMedia,
  previewUrl,
  sizeText,
  subtypeLabel,
  type AttachmentIcon,
  type PreviewMedia,
} from '../../src/dialogs/message/attachments';
import { cleanDescription, fieldOr, itemFields, previewKind, type PreviewKind } from '../../src/dialogs/message/itemFields';
import { openableLink } from '../../src/dialogs/message/links';
import { messageDocument } from '../../src/dialogs/message/messageFrame';

describe('attachments', () => {
  it.each<[number, string]>([
    [0, '0 B'],
    [1, '1 B'],
    [500, '500 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [10_342, '10.1 KB'],
    [1_048_576, '1 MB'],
    [5_452_595, '5.2 MB'],
    [1_073_741_824, '1 GB'],
    [1024 ** 4 * 3, '3072 GB'],
  ])('%d bytes: %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each<[string, AttachmentIcon, PreviewMedia, string]>([
    ['image/png', 'picture', 'image', 'png'],
    ['image/svg+xml', 'picture', 'image', 'svg+xml'],
    ['text/svg', 'picture', 'image', 'svg'],
    ['application/pdf', 'document', 'none', 'pdf'],
    ['application/msword', 'other', 'none', 'msword'],
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'document', 'none', 'vnd.openxmlformats-officedocument.wordprocessingml.document'],
    ['application/zip', 'archive', 'none', 'zip'],
    ['application/x-rar-compressed', 'archive', 'none', 'x-rar-compressed'],
    ['audio/mpeg', 'media', 'audio', 'mpeg'],
    ['video/mp4', 'media', 'video', 'mp4'],
    ['text/plain', 'other', 'none', 'plain'],
    ['octet', 'other', 'none', 'FILE'],
  ])('%s: icon %s, preview %s, subtype %s', (mime, icon, media, subtype) => {
    expect(attachmentIcon(mime)).toBe(icon);
    expect(previewMedia(mime)).toBe(media);
    expect(subtypeLabel(mime)).toBe(subtype);
  });

  it('builds the preview address from the type and the host\'s base64', () => {
    expect(previewUrl('image/png', 'iVBORw0KGgo=')).toBe('data:image/png;base64,iVBORw0KGgo=');
  });
});

describe('items of virtual folders', () => {
  it.each<[string, PreviewKind]>([
    ['virtual_calendar', 'calendar'],
    ['virtual_contacts', 'contacts'],
    ['virtual_tasks', 'tasks'],
    ['virtual_journals', 'journal'],
    ['INBOX', 'message'],
    ['Contacts', 'message'],
    ['virtual_contact', 'message'],
    ['Team calendar', 'calendar'],
  ])('%s previews as %s', (folder, kind) => {
    expect(previewKind(folder)).toBe(kind);
  });

  it.each<[string | null, Record<string, string>]>([
    ['{"start":"2025-01-14T10:00:00Z","end":"","location":"Room 4"}', { start: '2025-01-14T10:00:00Z', end: '', location: 'Room 4' }],
    ['{"event_id":"e1","description":"Exported Zoho Calendar Event"}', { event_id: 'e1', description: 'Exported Zoho Calendar Event' }],
    ['{"phone":5551234,"company":null,"jobTitle":"CTO"}', { jobTitle: 'CTO' }],
    ['["a","b"]', {}],
    ['"text"', {}],
    ['not json', {}],
    ['', {}],
    [null, {}],
  ])('%j reads as %j', (bodyText, fields) => {
    expect(itemFields(bodyText)).toEqual(fields);
  });

  it('falls back for an absent or empty field', () => {
    const fields = { location: '', phone: '555' };
    expect([fieldOr(fields, 'location', 'Online Meeting'), fieldOr(fields, 'phone', 'x'), fieldOr(fields, 'website', 'N/A')]).toEqual([
      'Online Meeting',
      '555',
      'N/A',
    ]);
  });
});

describe('event descriptions', () => {
  it.each<[string, string]>([
    ['<p>Agenda <b>one</b></p>', '<p>Agenda <b>one</b></p>'],
    ['<img src="x" onerror="alert(1)">', '<img>'],
    ['<img src="data:image/gif;base64,R0lG" alt="logo" width="2000">', '<img src="data:image/gif;base64,R0lG" alt="logo">'],
    ['<script>alert(1)</script>Hi', 'Hi'],
    ['<iframe src="https://example.org"></iframe><object data="x"></object><embed src="y">', ''],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="https://meet.example.org/r/1" onclick="steal()">Join</a>', '<a href="https://meet.example.org/r/1">Join</a>'],
    ['<style>body{display:none}</style><p style="position:fixed">Hi</p>', '<p>Hi</p>'],
    ['<form action="https://x"><input name="p"><button>Go</button></form>', 'Go'],
    ['<svg><script>alert(1)</script></svg>', ''],
    // Nothing that takes up the page's style classes or names its elements.
    ['<div class="fixed inset-0 z-50" id="root" data-testid="x" aria-hidden="true">Expired</div>', '<div>Expired</div>'],
    ['<img usemap="#m" src="data:,"><map name="m"><area href="/index.html"></map>', '<img src="data:,">'],
    ['<a href="/index.html" target="_top">x</a><a href="#top">y</a>', '<a>x</a><a>y</a>'],
    ['<a href="mailto:a@example.org" title="Mail">a</a>', '<a href="mailto:a@example.org" title="Mail">a</a>'],
    ['<table><tr><th>Room</th><td colspan="2" rowspan="1" width="900">4</td></tr></table>', '<table><tbody><tr><th>Room</th><td colspan="2" rowspan="1">4</td></tr></tbody></table>'],
    ['<ol><li><u>One</u></li></ol><blockquote><font color="red">Two</font></blockquote>', '<ol><li><u>One</u></li></ol><blockquote>Two</blockquote>'],
  ])('%s is shown as %s', (markup, cleaned) => {
    expect(cleanDescription(markup)).toBe(cleaned);
  });
});

describe('links in mail content', () => {
  it.each<[string | null, string | null]>([
    ['https://example.org/news?id=1', 'https://example.org/news?id=1'],
    ['  http://example.org/a b ', 'http://example.org/a%20b'],
    ['HTTPS://Example.ORG', 'https://example.org/'],
    ['mailto:ann@example.org', 'mailto:ann@example.org'],
    ['mailto:ann@example.org?Subject=Hi&body=Thanks&cc=b@example.org&BCC=c@example.org', 'mailto:ann@example.org?Subject=Hi&body=Thanks&cc=b@example.org&BCC=c@example.org'],
    // Fields a mail program may act on without asking.
    ['mailto:ann@example.org?subject=Hi&attach=/etc/passwd', null],
    ['mailto:ann@example.org?%61ttach=/etc/passwd', null],
    ['mailto:ann@example.org?attachment=file:///home/ann/.ssh/id_rsa', null],
    ['mailto:ann@example.org?to=eve@example.org', null],
    ['mailto:ann@example.org%3Fattach=/etc/passwd', null],
    ['mailto:ann@example.org?subject=Hi#&attach=/etc/passwd', null],
    // Nothing that stays in or reaches into the app, and no other scheme.
    ['#top', null],
    ['/index.html', null],
    ['index.html', null],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['data:text/html,<p>x</p>', null],
    ['tel:+15551234', null],
    ['', null],
    [null, null],
  ])('%j opens %j', (href, opened) => {
    expect(openableLink(href)).toBe(opened);
  });
});

describe('message frame', () => {
  it('wraps the body unchanged under one style sheet', () => {
    const html = '<table><tr><td style="color:red">Hi <script>x()</script></td></tr></table>';
    const doc = messageDocument(html);
    expect(doc.startsWith('<!DOCTYPE html>')).toBe(true);
    expect(doc).toContain(`<body>${html}</body>`);
    const parsed = new DOMParser().parseFromString(doc, 'text/html');
    expect(parsed.head.querySelectorAll('style')).toHaveLength(1);
    const rules = parsed.head.querySelector('style')!.textContent!;
    for (const rule of ['line-height: 1.6', 'color: #333', 'padding: 20px', 'margin: 0', 'max-width: 100%', '#007bff']) {
      expect(rules).toContain(rule);
    }
  });
});
