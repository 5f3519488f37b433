// Recurring exports made from the page of the real app, against Dovecot
// answering for the real Yahoo IMAP host inside a private network
// (netns.mjs), with the jobs' secrets in a private unlocked keyring on a
// private session bus (tests/schedule/with_keyring.sh): a job that fires
// within seconds shows its outcome in the list once the host reports it
// and writes its files; removed, it fires no more; a restart keeps the
// remaining job listed; neither schedules.json nor local storage holds the
// password.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { App, sleep, waitFor } from './harness.mjs';
import { clickButton, startSignInWorld, toExportStep, typeInto } from './netns.mjs';

const ann = { email: 'ann@yahoo.com', password: 'ann-app-password', token: 'ann-access-token' };
const message = (n) =>
  `From: Bob <bob@example.org>\r\nTo: ${ann.email}\r\nSubject: Report ${n}\r\n` +
  `Date: Wed, 17 Jul 2024 10:0${n}:00 +0000\r\nMessage-ID: <r${n}@example.org>\r\n\r\nReport number ${n}.\r\n`;
const shotsDir = process.env.VO_E2E_SHOTS;
const EVERY_FIVE_SECONDS = '*/5 * * * * *';

function filesBelow(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).filter((name) => fs.statSync(path.join(dir, name)).isFile());
}

function findFile(dir, name) {
  return filesBelow(dir).map((file) => path.join(dir, file)).find((file) => path.basename(file) === name);
}

// Sets a field the way typing would, for fields whose typing depends on the
// locale (time) or that hold a text to replace whole.
const setField = (page, selector, value) =>
  page.$eval(
    selector,
    (field, text) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    },
    value,
  );

// The page's alerts, collected instead of shown.
const collectAlerts = (page) =>
  page.evaluate(() => {
    window.__alerts = [];
    window.alert = (text) => window.__alerts.push(String(text));
  });
const alerts = (page) => page.evaluate(() => window.__alerts);

async function toScheduling(page) {
  await toExportStep(page, ann);
  await collectAlerts(page);
}

async function schedule(page, { frequency, time, cron }) {
  await clickButton(page, 'Schedule');
  await waitFor(() => page.$('[role="dialog"][aria-labelledby="schedule-dialog-title"]'), { what: 'the schedule dialog' });
  await clickButton(page, frequency);
  if (time !== undefined) await setField(page, '#schedule-time', time);
  if (cron !== undefined) await setField(page, '#schedule-cron', cron);
  const before = (await alerts(page)).length;
  await clickButton(page, 'Save Schedule');
  const [said] = await waitFor(async () => (await alerts(page)).slice(before).length > 0 && (await alerts(page)).slice(before), {
    what: 'the outcome alert',
  });
  return said;
}

// The cards of the list: id, text and whether the last run succeeded.
const cards = (page) =>
  page.$$eval('[data-job]', (items) =>
    items.map((item) => ({
      id: item.dataset.job,
      text: item.innerText,
      status: item.querySelector('[data-status]')?.dataset.status ?? null,
    })),
  );

const storageText = (page) =>
  page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));

test('scheduling exports from the page', async (t) => {
  const world = await startSignInWorld({ users: [ann] });
  let app = world.app;
  t.after(async () => {
    await app.stop();
    await world.stop();
  });
  for (const n of [1, 2]) await world.dovecot.append('INBOX', message(n), { user: ann.email });
  const out = path.join(world.home.root, 'Backups');
  let main = await app.page('index.html');
  await toScheduling(main);
  await typeInto(main, 'input[aria-label="Output Path"]', out);
  const runsOf = (id) => app.output.split('\n').filter((line) => line === `Running scheduled job: ${id}`).length;

  // Half a day away: this one never fires during the test.
  const later = new Date(Date.now() + 12 * 3600 * 1000);
  const laterTime = `${String(later.getHours()).padStart(2, '0')}:${String(later.getMinutes()).padStart(2, '0')}`;
  let daily;
  let frequent;

  await t.test('a custom job fires within seconds and the list shows its success', async () => {
    assert.equal(await schedule(main, { frequency: 'Daily', time: laterTime }), 'Migration scheduled successfully! (Daily)');
    assert.equal(await schedule(main, { frequency: 'Custom', cron: EVERY_FIVE_SECONDS }), 'Migration scheduled successfully! (Custom)');

    await clickButton(main, 'Manage');
    await waitFor(() => main.$('[role="dialog"][aria-labelledby="schedule-list-title"]'), { what: 'the list dialog' });
    const listed = await waitFor(async () => ((await cards(main)).length === 2 ? cards(main) : null), { what: 'both jobs listed' });
    daily = listed.find((card) => card.text.includes('Daily'));
    frequent = listed.find((card) => card.text.includes(EVERY_FIVE_SECONDS));
    assert.ok(daily && frequent, JSON.stringify(listed));
    assert.match(frequent.id, /^ann@yahoo\.com_\d{13}$/);
    const [hour, minute] = laterTime.split(':').map(Number);
    assert.ok(daily.text.includes(`0 ${minute} ${hour} * * *`), daily.text);

    // The outcome arrives through "schedules-updated", with no action of ours.
    const done = await waitFor(async () => (await cards(main)).find((card) => card.id === frequent.id && card.status), {
      timeout: 30000,
      what: 'the first run recorded',
    });
    assert.equal(done.status, 'success', done.text);
    assert.match(done.text, /Last: Success/);
    assert.match(done.text, /Export to EML/);
    assert.ok(done.text.includes(out), done.text);
    assert.ok(runsOf(frequent.id) >= 1);
    const written = await waitFor(() => filesBelow(out).filter((file) => file.endsWith('.eml')).length >= 2 && filesBelow(out), {
      what: 'the exported files',
    });
    assert.ok(written.some((file) => file.includes('INBOX')), written.join(', '));
    for (const card of await cards(main)) assert.ok(!card.text.includes(ann.password), card.text);
  });

  await t.test('removed after a confirmation, it fires no more', async () => {
    await main.click(`[data-job="${frequent.id}"] button[aria-label="Remove Schedule"]`);
    await clickButton(main, 'Confirm');
    await waitFor(async () => (await cards(main)).length === 1, { what: 'the card removed' });
    assert.equal((await cards(main))[0].id, daily.id);
    // A run under way when it was removed may still end; none starts after.
    await sleep(1500);
    const runs = runsOf(frequent.id);
    await sleep(7000);
    assert.equal(runsOf(frequent.id), runs, 'the removed job fired again');
    assert.equal(runsOf(daily.id), 0);

    const jobsFile = findFile(world.home.root, 'schedules.json');
    assert.ok(jobsFile, 'schedules.json written');
    const text = fs.readFileSync(jobsFile, 'utf8');
    assert.ok(text.includes(daily.id) && !text.includes(frequent.id), text);
    assert.ok(!text.includes(ann.password), `schedules.json holds the password:\n${text}`);
    const stored = await storageText(main);
    assert.ok(!stored.includes(ann.password), `local storage holds the password:\n${stored}`);
  });

  await t.test('what the scheduler cannot read is said in words and never stored', async () => {
    await clickButton(main, 'Close');
    const dialog = '[role="dialog"][aria-labelledby="schedule-dialog-title"]';
    const fieldError = () => main.$eval(`${dialog} [role="alert"]`, (node) => node.textContent);
    const before = (await alerts(main)).length;
    await clickButton(main, 'Schedule');
    await waitFor(() => main.$(dialog), { what: 'the schedule dialog' });

    // What the page can check is said at the field; the dialog stays open.
    await clickButton(main, 'Monthly');
    await setField(main, '#schedule-day', '45');
    await clickButton(main, 'Save Schedule');
    assert.equal(await fieldError(), 'Please choose a day of the month from 1 to 31.');
    await clickButton(main, 'Custom');
    await setField(main, '#schedule-cron', 'every day');
    await clickButton(main, 'Save Schedule');
    assert.equal(
      await fieldError(),
      'A cron expression has six fields (second minute hour day month weekday); "every day" has 2.',
    );
    assert.ok(await main.$(dialog), 'the dialog closed');
    assert.equal((await alerts(main)).length, before);

    // Six fields, but a second that does not exist: the host's parser judges.
    await setField(main, '#schedule-cron', '61 * * * * *');
    await clickButton(main, 'Save Schedule');
    const [said] = await waitFor(async () => (await alerts(main)).slice(before).length > 0 && (await alerts(main)).slice(before), {
      what: 'the refusal',
    });
    assert.equal(said, "Failed to schedule: The schedule '61 * * * * *' is not a valid cron expression.");
    await clickButton(main, 'Manage');
    const listed = await waitFor(async () => ((await cards(main)).length > 0 ? cards(main) : null), { what: 'the list' });
    assert.deepEqual(
      listed.map((card) => card.id),
      [daily.id],
    );
    const text = fs.readFileSync(findFile(world.home.root, 'schedules.json'), 'utf8');
    assert.ok(!text.includes('61 * * * * *'), text);
  });

  // With VO_E2E_SHOTS set: both dialogs in both themes, at the window's own
  // size and at 1600 x 1000.
  await t.test('screenshots', { skip: !shotsDir && 'VO_E2E_SHOTS is not set' }, async () => {
    const dark = () => main.evaluate(() => document.documentElement.classList.contains('dark'));
    await clickButton(main, 'Close');
    const own = await main.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
    for (const size of ['window', 'large']) {
      if (size === 'large') await main.setViewport({ width: 1600, height: 1000 });
      for (const theme of ['light', 'dark']) {
        if ((await dark()) !== (theme === 'dark')) await main.click('button[title="Toggle Theme"]');
        const shot = (what) => main.screenshot({ path: path.join(shotsDir, `schedule-${what}-${size}-${theme}.png`) });
        await shot('panel');
        await clickButton(main, 'Schedule');
        await clickButton(main, 'Monthly');
        await shot('dialog');
        await setField(main, '#schedule-day', '45');
        await clickButton(main, 'Save Schedule');
        await shot('dialog-day-refused');
        await setField(main, '#schedule-day', '1');
        await clickButton(main, 'Custom');
        await main.hover('label[for="schedule-cron"]');
        await shot('dialog-custom');
        await clickButton(main, 'Cancel');
        await clickButton(main, 'Manage');
        await waitFor(async () => (await cards(main)).length === 1, { what: 'the list' });
        await shot('list');
        await clickButton(main, 'Close');
      }
    }
    await main.setViewport(own);
  });

  await t.test('after a restart the remaining job is still listed', async () => {
    await app.stop();
    app = await App.start(world.home, [], world.env);
    main = await app.page('index.html');
    await toScheduling(main);
    await clickButton(main, 'Manage');
    const listed = await waitFor(async () => ((await cards(main)).length > 0 ? cards(main) : null), { what: 'the stored jobs' });
    assert.deepEqual(
      listed.map((card) => card.id),
      [daily.id],
    );
    assert.equal(listed[0].status, null, 'a job that never ran shows no outcome');
    assert.ok(!app.output.includes('Failed to schedule job'), app.output);
    const stored = await storageText(main);
    assert.ok(!stored.includes(ann.password), `local storage holds the password:\n${stored}`);
  });
});
