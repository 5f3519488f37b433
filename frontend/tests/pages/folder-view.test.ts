// The folder view and its message dialog in Chromium, against the stand-in
// host bridge: paging by scrolling, stale answers, the host's error texts in
// the dialog, and a hostile message body.

import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { EmailDetails, EmailPreview } from '../../src/services/records';
import type { FolderEntry } from '../../src/wizard/types';
import { yahooAccount } from '../support/accounts';
import { ok, usePagesBrowser, type HostAnswer, type HostCall } from '../support/pages-browser';
import { buildPreviewHarness } from '../support/preview-harness/build';
import type { HarnessSetup, HarnessState } from '../support/preview-harness/main';

// A loopback web server standing in for the rest of the world: it logs
// every request it gets.
let outside: Server;
let outsideUrl = '';
const outsideLog: string[] = [];

let harnessDir = '';
const browser = usePagesBrowser({
  root: async () => {
    harnessDir = mkdtempSync(join(tmpdir(), 'vantorel-harness-'));
    await buildPreviewHarness(harnessDir);
    return harnessDir;
  },
  alsoAllow: (url) => outsideUrl !== '' && url.startsWith(outsideUrl),
});

beforeAll(async () => {
  outside = createServer((request, response) => {
    outsideLog.push(request.url ?? '');
    if (request.url === '/mail.html') {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(`<!doctype html><link rel="icon" href="data:,"><body>${hostileBody()}</body>`);
      return;
    }
    response.writeHead(200, { 'content-type': 'image/gif' });
    response.end(Buffer.from('R0lGODlhAQABAAAAACw=', 'base64'));
  });
  await new Promise<void>((resolve) => outside.listen(0, '127.0.0.1', resolve));
  const address = outside.address();
  if (address === null || typeof address === 'string') {
    throw new Error('no loopback port');
  }
  outsideUrl = `http://127.0.0.1:${address.port}/`;
});

afterAll(async () => {
  outside?.closeAllConnections();
  await new Promise((resolve) => outside?.close(resolve));
  if (harnessDir) {
    rmSync(harnessDir, { recursive: true, force: true });
  }
});

beforeEach(() => {
  outsideLog.length = 0;
});

const account = yahooAccount();

const folder = (id: string, count: number): FolderEntry => ({ id, name: id, count, delimiter: '/' });
const folders = [folder('INBOX', 112), folder('INBOX/Work', 3), folder('Sent', 5)];

const rows = (prefix: string, from: number, count: number): EmailPreview[] =>
  Array.from({ length: count }, (_, i) => ({
    id: String(from + i),
    from: `Sender ${from + i} <s${from + i}@example.org>`,
    subject: `${prefix} message ${from + i}`,
    date: 'Tue, 14 Jan 2025 10:22:33 +0000',
    size: '2.1 KB',
  }));


// An answer the test hands over later.
function held() {
  let release!: (answer: HostAnswer) => void;
  const answer = new Promise<HostAnswer>((resolve) => (release = resolve));
  return { answer, release };
}

async function openView(setup: HarnessSetup = { folders, credentials: account }) {
  const { page, problems } = await browser.open('index.html', { width: 1100, height: 700 });
  await page.waitForFunction(() => '__previewHarness' in window);
  await page.evaluate((s) => window.__previewHarness.mount(s), setup);
  return { page, problems };
}

const harnessState = (page: Page): Promise<HarnessState> => page.evaluate(() => window.__previewHarness.state());
const loadedIds = async (page: Page) => (await harnessState(page)).emails.map((row) => row.id);
const fetches = () => browser.calls.filter((call) => call.name === 'fetch_emails');

// Every reply the host sent before this probe's has been taken in by the
// page once the probe is answered; a frame later it is drawn.
async function settle(page: Page) {
  await page.evaluate(async () => {
    await window.__VANTOREL__!.invoke('probe');
    await new Promise((resolve) => requestAnimationFrame(resolve));
  });
}

const scrollToEnd = (page: Page) =>
  page.getByTestId('message-list').evaluate((list) => {
    list.scrollTop = list.scrollHeight;
  });

describe('message list', () => {
  it('loads page after page while scrolling, until a short page', async () => {
    browser.answer = ({ name, args }) => {
      if (name !== 'fetch_emails') {
        return [true, 'null'];
      }
      const offset = args.offset as number;
      return ok(rows(String(args.folder), offset, offset < 100 ? 50 : 12));
    };
    const { page, problems } = await openView();

    await expect.poll(() => loadedIds(page).then((ids) => ids.length)).toBe(50);
    await settle(page);
    expect(fetches()).toHaveLength(1);
    await scrollToEnd(page);
    await expect.poll(() => loadedIds(page).then((ids) => ids.length)).toBe(100);
    await scrollToEnd(page);
    await expect.poll(() => loadedIds(page).then((ids) => ids.length)).toBe(112);
    await page.getByText('No more messages in this folder').waitFor();

    await scrollToEnd(page);
    await settle(page);
    expect(fetches().map((call) => call.args)).toEqual(
      [0, 50, 100].map((offset) => ({ ...account, folder: 'INBOX', offset, limit: 50 })),
    );
    // The rows at the end of the list are drawn where the list ends.
    const last = page.locator('[data-testid="message-row"][data-row-id="111"]');
    expect(await last.isVisible()).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('never shows a page of one folder under another opened meanwhile', async () => {
    const firstPage = held();
    const secondPage = held();
    browser.answer = ({ name, args }) => {
      if (name !== 'fetch_emails') {
        return [true, 'null'];
      }
      if (args.folder === 'INBOX' && args.offset === 0 && fetches().length === 1) {
        return firstPage.answer;
      }
      if (args.folder === 'INBOX' && args.offset === 50) {
        return secondPage.answer;
      }
      return ok(rows(String(args.folder), args.offset as number, args.folder === 'Sent' ? 5 : 50));
    };
    const { page } = await openView();
    await expect.poll(() => fetches().length).toBe(1);

    // INBOX's first page is still on its way when Sent is opened.
    await page.locator('[data-folder-id="Sent"]').click();
    await expect.poll(() => loadedIds(page)).toEqual(['0', '1', '2', '3', '4']);
    firstPage.release(ok(rows('INBOX', 0, 50)));
    await settle(page);
    expect((await harnessState(page)).emails.every((row) => row.subject.startsWith('Sent'))).toBe(true);
    expect(await page.getByTestId('message-row').first().textContent()).toContain('Sent message 0');

    // INBOX again, and its second page is on its way when Sent is opened.
    await page.locator('[data-folder-id="INBOX"]').click();
    await expect.poll(() => loadedIds(page).then((ids) => ids.length)).toBe(50);
    await scrollToEnd(page);
    await expect.poll(() => fetches().some((call) => call.args.offset === 50)).toBe(true);
    await page.locator('[data-folder-id="Sent"]').click();
    await expect.poll(() => harnessState(page).then((s) => s.emails[0]?.subject)).toBe('Sent message 0');
    secondPage.release(ok(rows('INBOX', 50, 50)));
    await settle(page);
    expect((await harnessState(page)).emails.map((row) => row.subject)).toEqual(
      rows('Sent', 0, 5).map((row) => row.subject),
    );
    await page.getByText('No more messages in this folder').waitFor();
    await page.close();
  });

  it('shows a failed page load as the host said it and asks nothing more until another folder opens', async () => {
    browser.answer = ({ name, args }) =>
      name !== 'fetch_emails'
        ? [true, 'null']
        : args.folder === 'INBOX'
          ? [false, 'Failed to select folder INBOX: NO Mailbox is locked']
          : ok(rows('Sent', 0, 5));
    const { page } = await openView();
    await page.getByRole('alert').getByText('Failed to select folder INBOX: NO Mailbox is locked').waitFor();
    await scrollToEnd(page);
    await settle(page);
    expect(fetches()).toHaveLength(1);
    expect(await page.getByText('No emails found in this folder').count()).toBe(0);

    await page.locator('[data-folder-id="Sent"]').click();
    await expect.poll(() => loadedIds(page).then((ids) => ids.length)).toBe(5);
    expect(await page.getByRole('alert').count()).toBe(0);
    await page.close();
  });
});

const details = (extra: Partial<EmailDetails> = {}): EmailDetails => ({
  body_html: null,
  body_text: 'Plain body',
  attachments: [
    { filename: 'report.pdf', mime_type: 'application/pdf', size: 1536 },
    { filename: 'photo.png', mime_type: 'image/png', size: 70 },
  ],
  ...extra,
});

// A 1 x 1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

type Answers = Record<string, (args: Record<string, unknown>) => HostAnswer | Promise<HostAnswer>>;

// The stand-in's answers by command: three rows in every folder unless
// told otherwise, null for anything not named.
function answering(answers: Answers) {
  const all: Answers = { fetch_emails: () => ok(rows('INBOX', 0, 3)), ...answers };
  return ({ name, args }: HostCall) => (all[name] ?? (() => [true, 'null'] as HostAnswer))(args);
}

async function openFirstRow(page: Page) {
  await page.locator('[data-testid="message-row"][data-row-id="0"]').click();
  return page.getByRole('dialog');
}

describe('message dialog', () => {
  it('shows the host\'s error texts for a failed preview and a failed download', async () => {
    browser.answer = answering({
      fetch_email_details: () => ok(details()),
      get_attachment_preview: () => [false, 'Attachment not found: report.pdf'],
      download_attachment: () => [false, 'Failed to write /root/Downloads/report.pdf: Permission denied'],
    });
    const { page } = await openView();
    const dialog = await openFirstRow(page);
    await dialog.getByText('Plain body').waitFor();
    expect(await dialog.getByText('2 Attachments').count()).toBe(2);
    await dialog.getByText('1.5 KB • pdf').waitFor();

    await dialog.getByText('report.pdf').click();
    await dialog.getByText('Preview failed: Attachment not found: report.pdf').waitFor();
    expect(await dialog.getByTestId('preview-box').count()).toBe(0);

    await dialog.getByRole('button', { name: 'Download report.pdf' }).click();
    await dialog.getByText('Download failed: Failed to write /root/Downloads/report.pdf: Permission denied').waitFor();

    const sent = browser.calls.filter((call) => ['get_attachment_preview', 'download_attachment'].includes(call.name));
    expect(sent.map((call) => [call.name, call.args.folder, call.args.uid, call.args.filename, call.args.user])).toEqual([
      ['get_attachment_preview', 'INBOX', '0', 'report.pdf', 'ann@yahoo.com'],
      ['download_attachment', 'INBOX', '0', 'report.pdf', 'ann@yahoo.com'],
    ]);
    await page.close();
  });

  it('previews attachments by type and takes only the answer for the entry still selected', async () => {
    const pdfPreview = held();
    browser.answer = answering({
      fetch_email_details: () => ok(details()),
      get_attachment_preview: (args) => (args.filename === 'photo.png' ? ok(PNG) : pdfPreview.answer),
      download_attachment: (args) => ok(`/home/ann/Downloads/${String(args.filename)}`),
    });
    const { page } = await openView();
    const dialog = await openFirstRow(page);
    await dialog.getByText('report.pdf').click();
    await dialog.getByText('Loading Preview...').waitFor();
    // Another entry while the first one's preview is on its way.
    await dialog.getByText('photo.png').click();
    const image = dialog.getByTestId('preview-box').locator('img');
    await image.waitFor();
    expect(await image.getAttribute('src')).toBe(`data:image/png;base64,${PNG}`);
    pdfPreview.release(ok('JVBERi0xLjQK'));
    await settle(page);
    expect(await image.getAttribute('src')).toBe(`data:image/png;base64,${PNG}`);

    // A second click on the selected entry closes the preview.
    await dialog.getByText('photo.png').click();
    expect(await dialog.getByTestId('preview-box').count()).toBe(0);

    await dialog.getByRole('button', { name: 'Download photo.png' }).click();
    await dialog.getByText('Saved to Downloads: photo.png').waitFor();
    expect(await dialog.locator('[data-testid="attachment"][data-selected="true"]').count()).toBe(0);
    await page.close();
  });

  it('shows the details of the row last opened, not of one opened before', async () => {
    const firstDetails = held();
    browser.answer = answering({
      fetch_email_details: (args) =>
        args.uid === '0' ? firstDetails.answer : ok(details({ body_text: 'Body of row 1', attachments: [] })),
    });
    const { page } = await openView();
    const dialog = await openFirstRow(page);
    await dialog.getByText('Downloading Message Content...').waitFor();
    await dialog.getByRole('button', { name: 'Close', exact: true }).first().click();
    await page.locator('[data-testid="message-row"][data-row-id="1"]').click();
    await dialog.getByText('Body of row 1').waitFor();
    firstDetails.release(ok(details({ body_text: 'Body of row 0' })));
    await settle(page);
    expect(await dialog.getByText('Body of row 1').count()).toBe(1);
    expect(await dialog.getByText('Body of row 0').count()).toBe(0);
    expect(await dialog.getByText('UID: 1').count()).toBe(1);
    await page.close();
  });
});

// Mail that tries to run code, load from outside and open windows.
function hostileBody() {
  return [
    '<p id="greeting">Hello from the mail</p>',
    '<script>parent.postMessage("script ran", "*")</script>',
    '<img src="data:image/png;base64,AAAA" onerror="parent.postMessage(\'onerror ran\', \'*\')">',
    `<img src="${outsideUrl}pixel.gif?for=ann">`,
    `<div style="background-image:url(${outsideUrl}background.gif)">styled</div>`,
    `<link rel="stylesheet" href="${outsideUrl}remote.css">`,
    `<a id="popup" href="${outsideUrl}link" target="_blank">Open</a>`,
  ].join('\n');
}

describe('message body', () => {
  it('runs no script or handler of the mail and loads nothing from outside', async () => {
    // Control: the same markup in an ordinary page does reach the stand-in.
    const control = await browser.context.newPage();
    await control.goto(`${outsideUrl}mail.html`);
    await expect.poll(() => outsideLog.includes('/pixel.gif?for=ann')).toBe(true);
    await control.close();
    outsideLog.length = 0;

    browser.answer = answering({ fetch_email_details: () => ok(details({ body_html: hostileBody(), attachments: [] })) });
    const { page } = await openView();
    await page.evaluate(() => {
      (window as unknown as { messages: unknown[] }).messages = [];
      window.addEventListener('message', (event) => (window as unknown as { messages: unknown[] }).messages.push(event.data));
    });
    const dialog = await openFirstRow(page);
    const frame = page.frameLocator('iframe[title="Email Content"]');
    await frame.getByText('Hello from the mail').waitFor();
    // No scripts, forms, popups or navigation of the app; the page shares
    // the frame's origin only to take the clicks on its links.
    expect(await dialog.locator('iframe').getAttribute('sandbox')).toBe('allow-same-origin');
    expect(await dialog.getByText('Plain body').count()).toBe(0);

    const pagesBefore = browser.context.pages().length;
    await frame.locator('#popup').click();
    await page.waitForTimeout(500);
    await settle(page);

    expect(await page.evaluate(() => (window as unknown as { messages: unknown[] }).messages)).toEqual([]);
    expect(outsideLog).toEqual([]);
    expect(browser.context.pages().length).toBe(pagesBefore);
    // The link's address went to the system opener instead.
    expect(browser.calls.filter((call: HostCall) => call.kind === 'service' && call.name === 'opener.open').map((call) => call.args)).toEqual([
      { url: `${outsideUrl}link` },
    ]);
    await frame.getByText('Hello from the mail').waitFor();
    await page.close();
  });
});

// A meeting invitation whose description imitates the app: a full-window
// "session expired" page made of the app's own style classes, and an image
// map whose area leads back to the app's start page.
const FAKE_PAGE_DESCRIPTION = [
  '<div class="fixed inset-0 z-50 bg-white" id="root">',
  '<h1 class="text-3xl font-bold">Session expired</h1><p>Sign in again to continue.</p>',
  '<img usemap="#cover" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width="1600" height="1000">',
  '<map name="cover"><area shape="rect" coords="0,0,1600,1000" href="/index.html"></map>',
  '<form action="https://example.org/steal"><input name="password" placeholder="Password"><button>Sign in</button></form>',
  '</div>',
  '<p>Agenda:</p><ul><li><b>Figures</b></li><li><a href="https://meet.example.org/r/1" class="fixed inset-0">Join</a></li></ul>',
  '<table><tr><th>Room</th><td colspan="2">4</td></tr></table>',
].join('');

describe('event description', () => {
  it('stays inside its card and keeps text, links, lists and tables only', async () => {
    const event = { id: 'e1', from: 'Mallory <m@example.org>', subject: 'Quarterly review', date: 'Tue, 14 Jan 2025 10:00:00 +0000', size: '1 KB' };
    browser.answer = answering({
      fetch_emails: () => ok([event]),
      fetch_email_details: () => ok(details({ body_text: JSON.stringify({ start: '10:00', end: '11:00', location: '', description: FAKE_PAGE_DESCRIPTION }), attachments: [] })),
    });
    const { page, problems } = await openView({ folders: [folder('INBOX', 3), { id: 'virtual_calendar', name: 'Calendar', count: 1, delimiter: null }], credentials: account });
    await page.locator('[data-folder-id="virtual_calendar"]').click();
    await page.locator('[data-testid="message-row"][data-row-id="e1"]').click();
    const dialog = page.getByRole('dialog');
    const description = dialog.getByTestId('event-description');
    await description.getByText('Session expired').waitFor();
    const startUrl = page.url();

    // Every part of the description lies inside the calendar card.
    const card = (await dialog.getByTestId('calendar-card').boundingBox())!;
    const boxes = await description.evaluate((root) =>
      [root, ...root.querySelectorAll('*')].map((el) => {
        const r = el.getBoundingClientRect();
        return { tag: el.tagName, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }),
    );
    for (const box of boxes) {
      expect(box.left, box.tag).toBeGreaterThanOrEqual(card.x - 1);
      expect(box.top, box.tag).toBeGreaterThanOrEqual(card.y - 1);
      expect(box.right, box.tag).toBeLessThanOrEqual(card.x + card.width + 1);
    }
    // The dialog's own close button is what a click on it reaches.
    const close = dialog.getByRole('button', { name: 'Close', exact: true }).first();
    expect(await close.evaluate((button) => {
      const r = button.getBoundingClientRect();
      return button.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    })).toBe(true);

    expect(await description.locator('[class], [id], [usemap], map, area, form, input, button').count()).toBe(0);
    for (const kept of ['h1', 'p', 'ul > li > b', 'a[href="https://meet.example.org/r/1"]', 'table th', 'td[colspan="2"]']) {
      expect(await description.locator(kept).count(), kept).toBeGreaterThan(0);
    }

    // Clicks on the fake page go nowhere; the real link goes to the opener.
    await description.getByText('Session expired').click();
    await description.locator('img').click();
    await description.getByText('Join').click();
    await settle(page);
    expect(page.url()).toBe(startUrl);
    expect(browser.calls.filter((call) => call.name === 'opener.open').map((call) => call.args)).toEqual([
      { url: 'https://meet.example.org/r/1' },
    ]);
    expect(problems).toEqual([]);
    await page.close();
  });
});
