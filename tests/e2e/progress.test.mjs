// The job's count on screen during a long export in the real app: the page
// hears a paced stream of progress records (the latest one at most every
// few tens of milliseconds, never every item of a fast job), and the last
// record of the job always reaches it. Against Dovecot answering for the
// real Yahoo IMAP host inside a private network (netns.mjs).
//
// While the job runs, the count shown and the files already on disk are
// sampled side by side; the largest distance between the two is reported
// (a figure to read, not a limit: a test does not time the app).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { sleep, waitFor } from './harness.mjs';
import { clickButton, startSignInWorld, toExportStep } from './netns.mjs';

const ann = { email: 'ann@yahoo.com', password: 'ann-app-password', token: 'ann-access-token' };
const COUNT = Number(process.env.VO_E2E_PROGRESS_MESSAGES || 400);

const message = (n) =>
  `From: Bob <bob@example.org>\r\nTo: ${ann.email}\r\nSubject: Item ${n}\r\n` +
  `Date: Wed, 17 Jul 2024 10:00:00 +0000\r\nMessage-ID: <p${n}@example.org>\r\n\r\nBody ${n}.\r\n`;

function countFiles(dir) {
  try {
    return fs.readdirSync(dir, { recursive: true }).filter((name) => String(name).endsWith('.eml')).length;
  } catch {
    return 0;
  }
}

test('a long export: paced progress on screen, the last record always shown', async (t) => {
  const world = await startSignInWorld({ users: [ann] });
  t.after(() => world.stop());
  const messages = Array.from({ length: COUNT }, (_, i) => message(i + 1));
  await world.dovecot.appendAll('INBOX', messages, { user: ann.email });

  const main = await world.app.page('index.html');
  await toExportStep(main, ann);
  await main.click('[data-format="eml"]');
  const output = await main.$eval('input[aria-label="Output Path"]', (field) => field.value);
  await main.evaluate(() => {
    window.__alerts = [];
    window.alert = (text) => window.__alerts.push(String(text));
  });
  const { collect, events } = await world.app.services();
  await collect('migration-progress');

  await clickButton(main, 'Execute Backup');
  const samples = [];
  const started = Date.now();
  for (;;) {
    const [shown, done] = await main.evaluate(() => [
      Number((document.querySelector('[data-testid="job-count"]')?.textContent ?? '').split(' / ')[0]),
      window.__alerts.length > 0,
    ]);
    samples.push({ at: Date.now() - started, shown, files: countFiles(output) });
    if (done) break;
    assert.ok(Date.now() - started < 240000, 'the export did not end');
    await sleep(50);
  }
  assert.deepEqual(await main.evaluate(() => window.__alerts), ['Operation completed successfully!']);
  assert.equal(countFiles(output), COUNT);

  const running = samples.filter((s) => s.shown > 0);
  const worst = running.reduce((w, s) => (s.files - s.shown > w.files - w.shown ? s : w), { files: 0, shown: 0 });
  const allOnDisk = samples.find((s) => s.files === COUNT)?.at;
  const allShown = samples.find((s) => s.shown === COUNT)?.at;
  t.diagnostic(
    `${COUNT} messages in ${samples.at(-1).at} ms; largest distance ${worst.files - worst.shown} ` +
      `(${worst.shown} shown, ${worst.files} on disk at ${worst.at ?? 0} ms); every file on disk at ` +
      `${allOnDisk} ms, the full count shown at ${allShown ?? 'never'} ms; ${samples.length} samples`,
  );

  // What the page heard: fewer records than items, in order, ending with the last item.
  const records = (await waitFor(
    async () => {
      const heard = await events();
      return heard.length > 0 && heard.at(-1).payload.current === COUNT ? heard : null;
    },
    { what: 'the last progress record' },
  )).map((e) => e.payload);
  t.diagnostic(`${records.length} progress records reached the page for ${COUNT} items`);
  assert.ok(records.length < COUNT, `every item was sent to the page (${records.length} records)`);
  for (let i = 1; i < records.length; i += 1) {
    assert.ok(records[i].current > records[i - 1].current, `records out of order at ${i}`);
  }
  assert.deepEqual(records.at(-1), { current: COUNT, total: COUNT, folder: 'INBOX', is_running: true });
});
