// The folder view and the message dialog in the real app, against Dovecot
// answering for the real Yahoo IMAP host inside a private network
// (netns.mjs): the account's tree, paging through 120 messages, an
// attachment previewed and saved to Downloads without marking the message
// read on the server, an HTML body that neither runs its script nor loads
// its remote picture in the app's own web engine, and links in a body that
// go to the system opener (or nowhere) instead of replacing the message.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import test from 'node:test';
import { waitFor } from './harness.mjs';
import { clickButton, signInWithPassword, startSignInWorld, waitForText } from './netns.mjs';

const ann = { email: 'ann@yahoo.com', password: 'ann-app-password', token: 'ann-access-token' };

// A 2 x 2 PNG, and bytes of every value for the download.
const chart = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR42mP8z8DwnwEIGBkZGf4zMAAAJ+EF/0BUqPMAAAAASUVORK5CYII=',
  'base64',
);
const data = Buffer.from(Array.from({ length: 1024 }, (_, i) => (i * 7) % 256));

const wrap = (bytes) => bytes.toString('base64').replace(/.{76}/g, '$&\r\n');
const date = (n) => `Wed, ${String(1 + Math.floor(n / 24)).padStart(2, '0')} Jul 2024 ${String(n % 24).padStart(2, '0')}:00:00 +0000`;

const plain = (n) =>
  `From: Bob <bob@example.org>\r\nTo: ${ann.email}\r\nSubject: Message ${String(n).padStart(3, '0')}\r\n` +
  `Date: ${date(n)}\r\nMessage-ID: <m${n}@example.org>\r\n\r\nBody of message ${n}.\r\n`;

const withAttachments = (n) =>
  [
    `From: Carol <carol@example.org>\r\nTo: ${ann.email}\r\nSubject: Quarterly figures\r\nDate: ${date(n)}`,
    `Message-ID: <m${n}@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="b1"\r\n`,
    '--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe figures are attached.\r\n',
    '--b1\r\nContent-Type: image/png; name="chart.png"\r\nContent-Disposition: attachment; filename="chart.png"',
    `Content-Transfer-Encoding: base64\r\n\r\n${wrap(chart)}\r\n`,
    '--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename="data.bin"',
    `Content-Transfer-Encoding: base64\r\n\r\n${wrap(data)}\r\n`,
    '--b1--\r\n',
  ].join('\r\n');

// Mail that would load a picture from a web server and run a script that
// calls it; the server is on loopback inside the private network.
const tracking = (n, base) =>
  [
    `From: Dave <dave@example.org>\r\nTo: ${ann.email}\r\nSubject: Newsletter\r\nDate: ${date(n)}`,
    `Message-ID: <m${n}@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n`,
    '<p>Read all about it.</p>',
    `<img src="${base}pixel.gif?for=ann" width="1" height="1">`,
    `<img src="data:," onerror="new Image().src='${base}onerror'">`,
    `<script>fetch('${base}script')</script>\r\n`,
  ].join('\r\n');

// Mail full of links: what a click on each of them may do.
const LINKS = [
  { id: 'web', href: 'https://example.org/news?id=1', opens: 'https://example.org/news?id=1' },
  { id: 'plain', href: 'http://example.org/plain', opens: 'http://example.org/plain' },
  { id: 'blank', href: 'https://example.org/new-window', target: '_blank', opens: 'https://example.org/new-window' },
  { id: 'mail', href: 'mailto:news@example.org?subject=Hello&cc=c@example.org', opens: 'mailto:news@example.org?subject=Hello&cc=c@example.org' },
  { id: 'attach', href: 'mailto:news@example.org?subject=Hi&attach=/etc/passwd' },
  { id: 'to', href: 'mailto:news@example.org?to=other@example.org' },
  { id: 'top', href: '#top' },
  { id: 'relative', href: '/index.html' },
  { id: 'script', href: 'javascript:void(0)' },
  { id: 'file', href: 'file:///etc/passwd' },
];
const linkMail = (n) =>
  [
    `From: Erin <erin@example.org>\r\nTo: ${ann.email}\r\nSubject: Links\r\nDate: ${date(n)}`,
    `Message-ID: <m${n}@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n`,
    '<p>Read the links below.</p>',
    ...LINKS.map(({ id, href, target }) => `<p><a id="${id}" href="${href}"${target ? ` target="${target}"` : ''}>${id}</a></p>`),
    '<p style="height:1500px">filler</p>\r\n',
  ].join('\r\n');

const shotsDir = process.env.VO_E2E_SHOTS;

test('browsing a real account', async (t) => {
  const world = await startSignInWorld({ users: [ann] });
  t.after(() => world.stop());
  // The web server a message's HTML points at; it logs every request.
  const webLog = [];
  const web = http.createServer((request, response) => {
    webLog.push(request.url);
    response.writeHead(200, { 'content-type': 'image/gif' });
    response.end(Buffer.from('R0lGODlhAQABAAAAACw=', 'base64'));
  });
  await new Promise((resolve) => web.listen(0, '127.0.0.1', resolve));
  t.after(() => web.close());
  const webBase = `http://127.0.0.1:${web.address().port}/`;
  const user = { user: ann.email };
  for (const mailbox of ['Projects', 'Projects/2024', 'Entw&APw-rfe']) {
    await world.dovecot.create(mailbox, user);
  }
  await world.dovecot.append('Projects/2024', plain(1), user);
  await world.dovecot.append('Projects/2024', tracking(2, webBase), user);
  await world.dovecot.create('Links', user);
  await world.dovecot.append('Links', linkMail(3), user);
  // The newest message carries the attachments.
  for (let n = 1; n < 120; n += 1) {
    await world.dovecot.append('INBOX', plain(n), user);
  }
  await world.dovecot.append('INBOX', withAttachments(120), user);
  fs.mkdirSync(path.join(world.home.root, 'Downloads'));

  const main = await world.app.page('index.html');
  await waitFor(() => main.evaluate(() => document.visibilityState === 'visible'), { what: 'main shown' });
  await signInWithPassword(main, { mode: 'single', email: ann.email, password: ann.password });
  await clickButton(main, 'Next');
  await waitFor(() => main.$('[data-screen="FolderPreview"]'), { what: 'the preview step' });

  const label = (id) =>
    main.evaluate((folder) => document.querySelector(`[data-folder-id="${folder}"]`)?.innerText.trim().split('\n')[0] ?? null, id);
  const loaded = () => main.$eval('[data-testid="message-table"]', (table) => Number(table.dataset.rows));
  const scrollToEnd = () => main.$eval('[data-testid="message-list"]', (list) => (list.scrollTop = list.scrollHeight));
  // The frame of the message dialog while it shows `text`.
  const messageFrame = (text, timeout = 15000) =>
    waitFor(
      async () => {
        for (const candidate of main.frames()) {
          if (candidate === main.mainFrame()) continue;
          const shown = await candidate.evaluate(() => document.body?.innerText ?? '').catch(() => '');
          if (shown.includes(text)) return candidate;
        }
        return null;
      },
      { timeout, what: `the message frame showing "${text}"` },
    );

  await t.test('the tree of the account: nested and non-ASCII folders', async () => {
    await waitFor(async () => (await label('INBOX')) !== null, { what: 'the folder tree' });
    assert.equal(await label('Entw&APw-rfe'), 'Entwürfe');
    assert.equal(await label('Projects'), 'Projects');
    assert.equal(await label('Projects/2024'), null, 'Projects starts collapsed');
    await main.click('[data-folder-id="Projects"] [data-testid="folder-chevron"]');
    await waitFor(async () => (await label('Projects/2024')) === '2024', { what: 'Projects/2024 under Projects' });
    // The first folder of the server's list is open at the start.
    const first = await main.$eval('[data-testid="folder-row"]', (row) => [row.dataset.folderId, row.getAttribute('aria-selected')]);
    assert.equal(first[1], 'true', `${first[0]} is open`);
  });

  await t.test('120 messages paged 50 + 50 + 20, newest first', async () => {
    if ((await main.$eval('[data-folder-id="INBOX"]', (row) => row.getAttribute('aria-selected'))) !== 'true') {
      await main.click('[data-folder-id="INBOX"]');
    }
    await waitFor(async () => (await loaded()) === 50, { what: 'the first page' });
    assert.match(await main.$eval('[data-testid="message-row"]', (row) => row.innerText), /Quarterly figures/);
    await scrollToEnd();
    await waitFor(async () => (await loaded()) === 100, { what: 'the second page' });
    await scrollToEnd();
    await waitFor(async () => (await loaded()) === 120, { what: 'the third page' });
    await waitFor(() => main.$('[data-testid="list-end"]'), { what: 'the end of the list' });
    assert.equal(await main.$eval('[data-testid="list-end"]', (end) => end.textContent), 'No more messages in this folder');
    await scrollToEnd();
    await waitFor(() => main.evaluate(() => document.querySelector('[data-row-id="1"]') !== null), { what: 'the oldest row drawn' });
    assert.equal(await loaded(), 120);
  });

  await t.test('an attachment previewed and saved to Downloads; the message stays unread', async () => {
    await main.$eval('[data-testid="message-list"]', (list) => (list.scrollTop = 0));
    await waitFor(() => main.$('[data-row-id="120"]'), { what: 'the newest row drawn' });
    await main.click('[data-row-id="120"]');
    await waitForText(main, 'The figures are attached.');
    await waitFor(() => main.evaluate(() => document.querySelector('[role="dialog"]')?.textContent.includes('2 Attachments')), {
      what: 'the attachment count',
    });

    await main.click('[data-testid="attachment"]');
    const image = await waitFor(() => main.$('[data-testid="preview-box"] img'), { what: 'the picture preview' });
    await waitFor(() => image.evaluate((img) => img.complete && img.naturalWidth === 2), { what: 'the picture drawn' });
    assert.equal(await image.evaluate((img) => img.src), `data:image/png;base64,${chart.toString('base64')}`);

    await main.click('button[aria-label="Download data.bin"]');
    // The status line is drawn in capitals: its text is read as written.
    await waitFor(
      () => main.evaluate(() => document.querySelector('[data-testid="status-line"]')?.textContent === 'Saved to Downloads: data.bin'),
      { what: 'the saved status line' },
    );
    assert.deepEqual(fs.readFileSync(path.join(world.home.root, 'Downloads', 'data.bin')), data);

    const flags = (await world.dovecot.messages('INBOX', user)).map((m) => m.flags);
    assert.equal(flags.length, 120);
    assert.deepEqual(flags.filter((f) => f.includes('\\Seen')), [], 'no message was marked read');
    await clickButton(main, 'Close');
  });

  await t.test('a message body runs no script and loads no remote picture', async () => {
    await main.click('[data-folder-id="Projects/2024"]');
    await waitFor(async () => (await loaded()) === 2, { what: 'the rows of Projects/2024' });
    await main.click('[data-testid="message-row"]');
    const frame = await messageFrame('Read all about it.');
    assert.equal(await main.$eval('iframe[title="Email Content"]', (el) => el.getAttribute('sandbox')), 'allow-same-origin');
    // The pictures have had their chance to load or fail.
    await waitFor(() => frame.evaluate(() => [...document.images].every((img) => img.complete)), { what: 'the pictures settled' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(webLog, [], 'the mail reached no web server');
    await clickButton(main, 'Close');
    await main.click('[data-folder-id="INBOX"]');
    await waitFor(async () => (await loaded()) === 50, { what: 'INBOX again' });
  });

  await t.test('a link in a message body never replaces the message', async () => {
    const openedBefore = world.home.openedUrls().length;
    const opened = () => world.home.openedUrls().slice(openedBefore);
    await main.click('[data-folder-id="Links"]');
    await waitFor(async () => (await loaded()) === 1, { what: 'the row of Links' });
    await main.click('[data-testid="message-row"]');
    for (const { id } of LINKS) {
      const frame = await messageFrame('Read the links below.');
      await frame.click(`#${id}`);
      // A navigation of the frame would have begun by now.
      await new Promise((resolve) => setTimeout(resolve, 400));
      await messageFrame('Read the links below.', 3000).catch(() => assert.fail(`a click on "${id}" replaced the message`));
    }
    const wanted = LINKS.filter((link) => link.opens).map((link) => link.opens);
    await waitFor(() => opened().length >= wanted.length, { what: 'the opener asked', timeout: 5000 }).catch(() => {});
    assert.deepEqual(opened(), wanted);
    // Still the app's one window: no page was opened beside it.
    assert.equal((await world.app.browser.pages()).filter((p) => p.url().endsWith('index.html')).length, 1);
    // The keyboard is in the message's frame after the clicks; Escape there closes the dialog.
    assert.equal(await main.evaluate(() => document.activeElement?.tagName), 'IFRAME');
    await main.keyboard.press('Escape');
    await waitFor(() => main.evaluate(() => document.querySelector('[role="dialog"]') === null), { what: 'the dialog closed by Escape' });
    await main.click('[data-folder-id="INBOX"]');
    await waitFor(async () => (await loaded()) === 50, { what: 'INBOX again' });
  });

  // With VO_E2E_SHOTS set: screenshots of the view, its dialog and the
  // filter panel in both themes, at the window's own size and at 1600 x 1000
  // (the page's viewport, as a large window would give it).
  await t.test('screenshots', { skip: !shotsDir && 'VO_E2E_SHOTS is not set' }, async () => {
    const dark = () => main.evaluate(() => document.documentElement.classList.contains('dark'));
    for (const size of ['window', 'large']) {
      if (size === 'large') {
        await main.setViewport({ width: 1600, height: 1000 });
      }
      for (const theme of ['light', 'dark']) {
        if ((await dark()) !== (theme === 'dark')) {
          await main.click('button[title="Toggle Theme"]');
        }
        const shot = (what) => main.screenshot({ path: path.join(shotsDir, `app-${what}-${size}-${theme}.png`) });
        await shot('list');
        await main.click('[data-row-id="120"]');
        await waitForText(main, 'The figures are attached.');
        await main.click('[data-testid="attachment"]');
        await waitFor(() => main.$('[data-testid="preview-box"] img'), { what: 'the picture preview' });
        await shot('dialog');
        await clickButton(main, 'Close');
        await main.click('[data-testid="filter-button"]');
        await shot('filters');
        await main.click('[aria-labelledby="filter-panel-title"] button[aria-label="Close"]');
      }
    }
  });
});
