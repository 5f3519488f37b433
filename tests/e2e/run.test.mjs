// The whole wizard in the real app, from the mode dialog to the outcome of
// a job, driven only through the page against Dovecot answering for the
// real Yahoo IMAP host inside a private network (netns.mjs). Each run has a
// fresh private home: an export to eml files, a migration into a second
// Dovecot user, a batch with a failing account imported from a CSV file,
// a stopped migration completed by a delta re-run, and a paused one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { answerFileDialog, dismissMessageBox, sleep, waitFor } from './harness.mjs';
import { clickButton, signInWithPassword, startSignInWorld, typeInto } from './netns.mjs';

const ann = { email: 'ann@yahoo.com', password: 'ann-app-password', token: 'ann-access-token' };
const tom = { email: 'tom@example.org', password: 'tom-password' };

const message = (n, { to = ann.email, subject = `Message ${n}` } = {}) =>
  `From: Bob <bob@example.org>\r\nTo: ${to}\r\nSubject: ${subject}\r\n` +
  `Date: Wed, 17 Jul 2024 ${String(n % 24).padStart(2, '0')}:00:00 +0000\r\nMessage-ID: <m${n}.${to}>\r\n\r\nBody of message ${n}.\r\n`;

const shotsDir = process.env.VO_E2E_SHOTS;

// With VO_E2E_SHOTS set: screenshots of the page as it stands, in both
// themes, at the window's size and then at 1600 x 1000 (which stays).
async function shots(page, what) {
  if (!shotsDir) return;
  fs.mkdirSync(shotsDir, { recursive: true });
  const dark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
  for (const size of ['window', 'large']) {
    if (size === 'large') await page.setViewport({ width: 1600, height: 1000 });
    for (const theme of ['light', 'dark']) {
      if ((await dark()) !== (theme === 'dark')) await page.click('button[title="Toggle Theme"]');
      await sleep(150);
      await page.screenshot({ path: path.join(shotsDir, `run-${what}-${size}-${theme}.png`) });
    }
  }
}

// The wizard's pieces, as a user works them.

async function mainPage(world) {
  const main = await world.app.page('index.html');
  await waitFor(() => main.evaluate(() => document.visibilityState === 'visible'), { what: 'main shown' });
  // The page's modal alerts, recorded instead of shown.
  await main.evaluate(() => {
    window.__alerts = [];
    window.alert = (text) => window.__alerts.push(String(text));
  });
  return main;
}

const alerts = (page) => page.evaluate(() => window.__alerts);

/** The check box of the option labelled `label`. */
async function option(page, label) {
  const [box] = await page.$x(`//label[contains(normalize-space(.), '${label}')]//input[@type="checkbox"]`);
  assert.ok(box, `no option ${label}`);
  return box;
}

// Texts drawn in capitals read differently through innerText.
const showsText = (page, text) => waitFor(() => page.evaluate((t) => document.body.textContent.includes(t), text), { what: `"${text}"` });

/** On the preview step: ticks the folders (a nested one's parents are opened first), then Next. */
async function selectFolders(page, ids) {
  await clickButton(page, 'Next');
  await waitFor(() => page.$('[data-screen="FolderPreview"] [data-folder-id="INBOX"]'), { what: 'the folder tree' });
  for (const id of ids) {
    const parts = id.split('/');
    for (let depth = 1; depth < parts.length; depth += 1) {
      const parent = parts.slice(0, depth).join('/');
      if (!(await page.$(`[data-folder-id="${parts.slice(0, depth + 1).join('/')}"]`))) {
        await page.click(`[data-folder-id="${parent}"] [data-testid="folder-chevron"]`);
      }
    }
    const box = await waitFor(() => page.$(`[data-folder-id="${id}"] input[type="checkbox"]`), { what: `folder ${id}` });
    await box.click();
  }
  await clickButton(page, 'Next');
  await waitFor(() => page.$('[data-screen="ExportPanel"]'), { what: 'the export step' });
}

/** The migration tab with the manual IMAP target signed in to `user` on the local Dovecot. */
async function signInTarget(page, user, { shoot = false } = {}) {
  await clickButton(page, 'Migrate to Email Client');
  await page.click('[data-target="imap"]');
  if (shoot) await shots(page, 'target-signed-out');
  await typeInto(page, '#target-email', user.email);
  await typeInto(page, '#target-password', user.password);
  await typeInto(page, '#target-server', 'localhost');
  await typeInto(page, '#target-port', '993');
  await clickButton(page, 'Connect Account');
  await waitFor(() => page.$('[data-testid="signed-in-line"]'), { what: 'the target signed in' });
}

const jobCount = (page) =>
  page.evaluate(() => {
    const text = document.querySelector('[data-testid="job-count"]')?.textContent ?? '';
    return Number(text.split(' / ')[0]);
  });

/** Clicks the job button titled `title` from inside the page as soon as `atLeast` items are done. */
const clickWhenDone = (page, title, atLeast) =>
  page.evaluate(
    (name, count) => {
      const observer = new MutationObserver(() => {
        const done = Number((document.querySelector('[data-testid="job-count"]')?.textContent ?? '').split(' / ')[0]);
        const button = document.querySelector(`button[title="${name}"]`);
        if (button && done >= count) {
          observer.disconnect();
          button.click();
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    },
    title,
    atLeast,
  );

const idleAgain = (page, action, timeout = 60000) =>
  waitFor(() => page.evaluate((text) => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === text), action), {
    timeout,
    what: `"${action}" back`,
  });

/** Every file under `dir`, as [relative path, text]. */
function filesUnder(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) {
      const full = path.join(entry.parentPath ?? entry.path, entry.name);
      out.push([path.relative(dir, full), fs.readFileSync(full, 'latin1')]);
    }
  }
  return out;
}

const sorted = (list) => [...list].sort();

/** Mailbox -> its messages, for every mailbox of `user` (or the ones named). */
async function mailOf(dovecot, user, boxes = null) {
  const out = {};
  for (const box of boxes ?? (await dovecot.mailboxes({ user }))) out[box] = await dovecot.messages(box, { user });
  return out;
}

test('one account exported to eml files', async (t) => {
  const world = await startSignInWorld({ users: [ann] });
  t.after(() => world.stop());
  const user = { user: ann.email };
  await world.dovecot.create('Projects', user);
  await world.dovecot.create('Projects/2024', user);
  await world.dovecot.create('Spam', user);
  await world.dovecot.append('INBOX', message(1), { ...user, flags: ['\\Seen'] });
  await world.dovecot.append('INBOX', message(2), user);
  await world.dovecot.append('Projects/2024', message(3), { ...user, flags: ['\\Flagged'] });
  await world.dovecot.append('Projects/2024', message(4), user);
  await world.dovecot.append('Spam', message(5), user);
  const before = await mailOf(world.dovecot, ann.email);
  const chosen = path.join(world.home.root, 'Backups', 'Mail');
  fs.mkdirSync(chosen, { recursive: true });

  const main = await mainPage(world);
  await signInWithPassword(main, { mode: 'single', email: ann.email, password: ann.password });
  await selectFolders(main, ['INBOX', 'Projects/2024']);
  await main.click('[data-format="eml"]');
  await clickButton(main, 'Browse');
  await answerFileDialog('Find Directory', chosen);
  await waitFor(() => main.$eval('input[aria-label="Output Path"]', (field, want) => field.value === want, chosen), {
    what: 'the chosen folder in the output path',
  });

  await shots(main, 'ready');
  await clickButton(main, 'Execute Backup');
  await waitFor(async () => (await alerts(main)).length > 0, { timeout: 60000, what: 'the final alert' });
  assert.deepEqual(await alerts(main), ['Operation completed successfully!']);
  await idleAgain(main, 'Execute Backup');

  const files = filesUnder(chosen);
  assert.ok(files.every(([name]) => name.endsWith('.eml')), files.map(([name]) => name).join(', '));
  const exported = [...before.INBOX, ...before['Projects/2024']].map((m) => m.raw);
  assert.deepEqual(sorted(files.map(([, text]) => text)), sorted(exported));
  const after = await mailOf(world.dovecot, ann.email);
  assert.deepEqual(
    Object.fromEntries(Object.entries(after).map(([box, list]) => [box, list.map((m) => m.flags)])),
    Object.fromEntries(Object.entries(before).map(([box, list]) => [box, list.map((m) => m.flags)])),
    'the flags on the source are unchanged',
  );
  assert.match(world.home.logText(), /User clicked execute\. Mode: single\. Tab: export\./);
});

test('one account migrated into another IMAP account under a label', async (t) => {
  const world = await startSignInWorld({ users: [ann, tom] });
  t.after(() => world.stop());
  const user = { user: ann.email };
  await world.dovecot.create('Projects', user);
  await world.dovecot.create('Projects/2024', user);
  await world.dovecot.append('INBOX', message(1), { ...user, flags: ['\\Seen', '\\Answered'], date: '02-Jan-2024 08:30:00 +0000' });
  await world.dovecot.append('INBOX', message(2), { ...user, date: '03-Feb-2024 09:00:00 +0100' });
  await world.dovecot.append('Projects/2024', message(3), { ...user, flags: ['\\Flagged'], date: '04-Mar-2024 10:00:00 +0000' });
  const source = await mailOf(world.dovecot, ann.email);

  const main = await mainPage(world);
  await signInWithPassword(main, { mode: 'single', email: ann.email, password: ann.password });
  await selectFolders(main, ['INBOX', 'Projects/2024']);
  await signInTarget(main, tom, { shoot: true });
  assert.equal(await (await option(main, 'Maintain Folder Tree')).evaluate((box) => box.checked), true);
  await typeInto(main, 'input[aria-label="Destination"]', 'Archive');

  await clickButton(main, 'Start Migration');
  await waitFor(async () => (await alerts(main)).length > 0, { timeout: 60000, what: 'the final alert' });
  assert.deepEqual(await alerts(main), ['Operation completed successfully!']);

  const boxes = await world.dovecot.mailboxes({ user: tom.email });
  assert.ok(boxes.includes('Archive/INBOX') && boxes.includes('Archive/Projects/2024'), boxes.join(', '));
  const target = await mailOf(world.dovecot, tom.email, ['Archive/INBOX', 'Archive/Projects/2024']);
  const shape = (list) => sorted(list.map((m) => JSON.stringify([m.raw, sorted(m.flags), m.date])));
  assert.deepEqual(shape(target['Archive/INBOX']), shape(source.INBOX));
  assert.deepEqual(shape(target['Archive/Projects/2024']), shape(source['Projects/2024']));
});

test('a batch of three, the second refused by the server', async (t) => {
  const bob = { email: 'bob@yahoo.com', password: 'bob-password' };
  const carol = { email: 'carol@yahoo.com', password: 'carol-password' };
  const world = await startSignInWorld({ users: [ann, bob, carol] });
  t.after(() => world.stop());
  for (const [n, owner] of [[1, ann], [2, ann], [3, bob], [4, carol], [5, carol]]) {
    await world.dovecot.append('INBOX', message(n, { to: owner.email }), { user: owner.email });
  }
  await world.dovecot.create('Notes', { user: carol.email });
  await world.dovecot.append('Notes', message(6, { to: carol.email }), { user: carol.email });
  const csv = path.join(world.home.root, 'accounts.csv');
  fs.writeFileSync(
    csv,
    [
      'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID',
      `${ann.email},${ann.password},imap.mail.yahoo.com,993,SSL,yahoo`,
      `${bob.email},not-his-password,imap.mail.yahoo.com,993,SSL,yahoo`,
      `${carol.email},${carol.password},imap.mail.yahoo.com,993,SSL,yahoo`,
    ].join('\n'),
  );
  const output = path.join(world.home.root, 'Batch');

  const main = await mainPage(world);
  // Ann signs in on the page (the preview step needs one account's folder
  // list); the CSV then brings Bob and Carol, Ann's row being queued already.
  await signInWithPassword(main, { mode: 'batch', email: ann.email, password: ann.password });
  await clickButton(main, 'Bulk Import');
  await answerFileDialog('Open', csv);
  await waitFor(() => main.evaluate(() => document.querySelector('[data-testid="queue-badge"]')?.textContent.includes('3')), {
    what: 'three queued accounts',
  });
  await clickButton(main, 'Next');
  await showsText(main, 'Total Accounts: 3');
  await selectFolders(main, ['INBOX']);
  await typeInto(main, 'input[aria-label="Output Path"]', output);

  await clickButton(main, 'Execute Backup');
  await waitFor(() => main.$('[data-testid="batch-summary"]'), { timeout: 60000, what: 'the batch summary' });
  const rows = await main.$$eval('[data-testid="batch-summary"] li', (items) =>
    items.map((item) => [item.firstElementChild.textContent, item.lastElementChild.textContent, item.lastElementChild.title]),
  );
  assert.deepEqual(
    rows.map(([email]) => email),
    [ann.email, bob.email, carol.email],
  );
  assert.equal(rows[0][1], 'Success');
  assert.match(rows[1][1], /^Login failed: /);
  assert.equal(rows[1][2], rows[1][1], 'the whole message as tooltip');
  assert.equal(rows[2][1], 'Success');
  assert.deepEqual(await alerts(main), []);
  await shots(main, 'summary');
  await clickButton(main, 'Dismiss Summary');
  await idleAgain(main, 'Execute Backup');

  // Ann's selected INBOX, every folder of Carol (no folder list), nothing of Bob.
  const arrived = sorted(filesUnder(output).map(([, text]) => text));
  const expected = [message(1), message(2), message(4, { to: carol.email }), message(5, { to: carol.email }), message(6, { to: carol.email })];
  assert.deepEqual(arrived, sorted(expected));
});

/** On the folder step: picks the queued account `email` in the toolbar's list. */
async function pickAccount(page, email) {
  await page.click('[data-testid="account-picker"]');
  const [line] = await waitFor(() => page.$x(`//li[@role="option"][contains(., '${email}')]`).then((l) => l.length && l), {
    what: `${email} in the account list`,
  });
  await line.click();
}

// Shots of the folder step at both sizes (shots() leaves the large one set).
async function stepShots(page, what) {
  if (!shotsDir) return;
  await page.setViewport({ width: 1000, height: 700 });
  await shots(page, what);
}

const pickerLines = async (page) => {
  await page.click('[data-testid="account-picker"]');
  const lines = await page.$$eval('li[role="option"]', (items) => items.map((item) => item.innerText.replace(/\s+/g, ' ').trim()));
  await page.click('[data-testid="account-picker"]');
  return lines;
};

test('a batch of imported accounts only: each lists its folders with its own password', async (t) => {
  const cat = { email: 'cat@yahoo.com', password: 'cat-password' };
  const dan = { email: 'dan@yahoo.com', password: 'dan-password' };
  const fay = { email: 'fay@yahoo.com', password: 'fay-password' };
  const world = await startSignInWorld({ users: [cat, dan, fay] });
  t.after(() => world.stop());
  for (const [n, owner, box] of [[1, cat, 'INBOX'], [2, cat, 'Work'], [3, dan, 'INBOX'], [4, fay, 'INBOX'], [5, fay, 'Notes']]) {
    if (box !== 'INBOX') await world.dovecot.create(box, { user: owner.email });
    await world.dovecot.append(box, message(n, { to: owner.email }), { user: owner.email });
  }
  const csv = path.join(world.home.root, 'imported.csv');
  fs.writeFileSync(
    csv,
    [
      'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID',
      `${cat.email},${cat.password},imap.mail.yahoo.com,993,SSL,yahoo`,
      `${dan.email},not-his-password,imap.mail.yahoo.com,993,SSL,yahoo`,
      'eve@nowhere.invalid,eve-password,imap.nowhere.invalid,993,SSL,imap',
      `${fay.email},${fay.password},imap.mail.yahoo.com,993,SSL,yahoo`,
      'gus@yahoo.com,gus-password,imap.mail.yahoo.com,notaport,SSL,yahoo',
    ].join('\n'),
  );
  const output = path.join(world.home.root, 'Imported');

  const main = await mainPage(world);
  await clickButton(main, 'Batch Backup');
  await clickButton(main, 'Bulk Import');
  await answerFileDialog('Open', csv);
  // The row with a port that is no number is reported, not queued.
  await dismissMessageBox('Some Rows Not Imported');
  await waitFor(() => main.evaluate(() => document.querySelector('[data-testid="queue-badge"]')?.textContent === '4'), {
    what: 'four queued accounts',
  });
  await clickButton(main, 'Next');
  await showsText(main, 'Total Accounts: 4');
  assert.equal(await main.$$eval('[data-testid="sign-in-note"]', (notes) => notes.length), 4, 'none shown as signed in');
  await shots(main, 'imported-queue');

  // Cat signs in with her own password; nothing ticked means her whole account.
  await clickButton(main, 'Next');
  await waitFor(() => main.$('[data-screen="FolderPreview"] [data-folder-id="Work"]'), { what: "cat's folders" });
  assert.equal(await main.$eval('[data-testid="selected-badge"]', (b) => b.textContent), 'Whole account');
  assert.deepEqual(await pickerLines(main), [
    `${cat.email} Whole account`,
    `${dan.email} Whole account`,
    'eve@nowhere.invalid Whole account',
    `${fay.email} Whole account`,
  ]);
  await stepShots(main, 'imported-none-ticked');
  await (await main.$('[data-folder-id="Work"] input[type="checkbox"]')).click();
  assert.equal(await main.$eval('[data-testid="selected-badge"]', (b) => b.textContent), '1 Selected');
  await stepShots(main, 'imported-ticked');

  // A refused password and an unknown host: the host's text once, no spinner.
  for (const [email, what] of [[dan.email, /^Login failed/], ['eve@nowhere.invalid', /resolve/i]]) {
    await pickAccount(main, email);
    const error = await waitFor(() => main.$('[data-testid="folder-error"]'), { what: `${email}'s refusal` });
    const text = await error.evaluate((e) => e.lastElementChild.previousElementSibling.textContent);
    assert.match(text, what);
    assert.equal(await main.evaluate((t) => document.body.textContent.split(t).length - 1, text), 1, 'shown once');
    assert.equal(await main.$('[data-testid="folders-loading"]'), null);
    assert.equal(await main.$('[data-testid="message-list"] [role="alert"]'), null);
    if (email === dan.email) await stepShots(main, 'imported-error');
  }
  if (shotsDir) {
    await main.click('[data-testid="account-picker"]');
    await stepShots(main, 'imported-picker');
    await main.click('[data-testid="account-picker"]');
  }
  assert.deepEqual(await pickerLines(main), [
    `${cat.email} 1 selected`,
    `${dan.email} Sign-in failed`,
    'eve@nowhere.invalid Sign-in failed',
    `${fay.email} Whole account`,
  ]);

  await clickButton(main, 'Next');
  await waitFor(() => main.$('[data-screen="ExportPanel"]'), { what: 'the export step' });
  await typeInto(main, 'input[aria-label="Output Path"]', output);
  await clickButton(main, 'Execute Backup');
  await waitFor(() => main.$('[data-testid="batch-summary"]'), { timeout: 60000, what: 'the batch summary' });
  const rows = await main.$$eval('[data-testid="batch-summary"] li', (items) =>
    items.map((item) => [item.firstElementChild.textContent, item.lastElementChild.textContent]),
  );
  assert.deepEqual(
    rows.map(([email]) => email),
    [cat.email, dan.email, 'eve@nowhere.invalid', fay.email],
  );
  assert.equal(rows[0][1], 'Success');
  assert.match(rows[1][1], /^Login failed/);
  assert.doesNotMatch(rows[2][1], /invalid args|expected u16/);
  assert.equal(rows[3][1], 'Success');

  // Cat's ticked Work only; every folder of Fay, whose list stayed empty.
  const arrived = sorted(filesUnder(output).map(([, text]) => text));
  const expected = [message(2, { to: cat.email }), message(4, { to: fay.email }), message(5, { to: fay.email })];
  assert.deepEqual(arrived, sorted(expected));
});

// A source with `count` messages in INBOX, signed in and selected, the
// target signed in on the migration tab.
async function migrationWorld(t, count) {
  const world = await startSignInWorld({ users: [ann, tom] });
  t.after(() => world.stop());
  await world.dovecot.appendAll('INBOX', Array.from({ length: count }, (_, i) => message(i + 1)), { user: ann.email });
  const main = await mainPage(world);
  await signInWithPassword(main, { mode: 'single', email: ann.email, password: ann.password });
  await selectFolders(main, ['INBOX']);
  await signInTarget(main, tom);
  const arrived = async () => {
    const boxes = await world.dovecot.mailboxes({ user: tom.email });
    return boxes.includes('Vantorel_Migration/INBOX') ? world.dovecot.messages('Vantorel_Migration/INBOX', { user: tom.email }) : [];
  };
  return { world, main, arrived };
}

test('a stopped migration, completed by a delta re-run', async (t) => {
  const total = 300;
  const { main, arrived } = await migrationWorld(t, total);
  await clickWhenDone(main, 'Stop Migration', 10);
  await clickButton(main, 'Start Migration');
  await idleAgain(main, 'Start Migration');
  await sleep(300);
  assert.deepEqual(await alerts(main), [], 'a stop shows no alert');
  const first = (await arrived()).length;
  assert.ok(first >= 10 && first < total, `${first} of ${total} copied before the stop`);

  await (await option(main, 'Delta Migration')).click();
  await clickButton(main, 'Start Migration');
  await waitFor(async () => (await alerts(main)).length > 0, { timeout: 90000, what: 'the final alert' });
  assert.deepEqual(await alerts(main), ['Operation completed successfully!']);
  const copied = (await arrived()).map((m) => m.raw);
  assert.equal(copied.length, total, 'nothing duplicated, nothing missing');
  assert.deepEqual(sorted(copied), sorted(Array.from({ length: total }, (_, i) => message(i + 1))));
});

test('a paused migration moves nothing until it is resumed', async (t) => {
  const total = 300;
  const { main, arrived } = await migrationWorld(t, total);
  await clickWhenDone(main, 'Pause Migration', 5);
  await clickButton(main, 'Start Migration');
  await waitFor(() => main.evaluate(() => document.querySelector('[data-testid="job-label"]')?.textContent === 'Migration Paused'), {
    what: 'the paused label',
  });
  // The message in flight when Pause landed may still arrive.
  await sleep(700);
  const held = (await arrived()).length;
  const shown = await jobCount(main);
  assert.ok(held < total, `${held} copied when paused`);
  await sleep(2000);
  assert.equal((await arrived()).length, held, 'no message moved while paused');
  assert.equal(await jobCount(main), shown);
  assert.equal(await main.$eval('[data-testid="job-progress"] [role="progressbar"] div', (bar) => bar.className.includes('bg-yellow-500')), true);
  await shots(main, 'paused');

  await main.click('button[title="Resume Migration"]');
  await waitFor(async () => (await alerts(main)).length > 0, { timeout: 90000, what: 'the final alert' });
  assert.deepEqual(await alerts(main), ['Operation completed successfully!']);
  assert.equal((await arrived()).length, total);
});
