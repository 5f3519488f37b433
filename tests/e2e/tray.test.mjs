// The app with a tray: run on a private session bus (dbus-run-session)
// where a stand-in tray host (tray_host.cpp) plays the desktop's
// status-notifier host.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import test from 'node:test';
import { App, freePort, launchAgain, makeHome, sleep, waitFor } from './harness.mjs';

const visibility = (page) => page.evaluate(() => document.visibilityState);
const hasFocus = (page) => page.evaluate(() => document.hasFocus());

// The tray host process: lines it printed, and one command at a time.
async function startTrayHost() {
  const proc = spawn(process.env.VO_TRAY_HOST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let buffer = '';
  proc.stdout.on('data', (d) => {
    buffer += d;
    for (let nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n')) {
      lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
    }
  });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  await waitFor(() => lines.includes('ready'), { what: 'the tray host' });
  return {
    lines,
    async command(text) {
      const before = lines.length;
      proc.stdin.write(`${text}\n`);
      return waitFor(() => lines.slice(before).find((l) => l.startsWith('ok') || l.startsWith('err')), {
        what: `tray host answer to ${text}`,
      });
    },
    stop() {
      proc.kill();
      return exited;
    },
  };
}

// An app started at login often starts before the panel: the tray host
// registers after the app, and the icon is made then.
test('a tray host that comes after the app', { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && 'no session bus' }, async (t) => {
  const home = makeHome();
  const app = await App.start(home);
  let tray = null;
  t.after(async () => {
    await app.stop();
    await tray?.stop();
    home.remove();
  });
  const main = await app.page('index.html');
  await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown after the splash' });
  assert.match(home.logText(), /no system tray: closing the main window minimizes it/);
  const services = await app.services();
  assert.deepEqual(await services.call('invoke', 'has_tray'), { ok: true, payload: false });

  tray = await startTrayHost();
  await waitFor(() => tray.lines.some((l) => l.startsWith('item ')), { what: 'the tray icon made late' });
  assert.equal(await tray.command('tooltip'), 'ok Vantorel Orrivel');
  assert.match(home.logText(), /a system tray appeared: closing the main window hides it/);
  assert.deepEqual(await services.call('invoke', 'has_tray'), { ok: true, payload: true });
  // A close hides again, and the tray brings main back.
  assert.deepEqual(await services.call('invoke', 'minimize_to_tray'), { ok: true, payload: null });
  await waitFor(async () => (await visibility(main)) === 'hidden', { what: 'main hidden' });
  assert.equal(await tray.command('choose Show Wizard'), 'ok');
  await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown by Show Wizard' });
  await waitFor(() => hasFocus(main), { what: 'main focused by Show Wizard' });
});

test('the app in the tray', { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && 'no session bus' }, async (t) => {
  const tray = await startTrayHost();
  t.after(() => tray.stop());

  await t.test('tray icon, Show Wizard and left click', async (tt) => {
    const home = makeHome();
    const app = await App.start(home);
    tt.after(async () => {
      await app.stop();
      home.remove();
    });
    await waitFor(() => tray.lines.some((l) => l.startsWith('item ')), { what: 'the tray icon' });
    assert.equal(await tray.command('tooltip'), 'ok Vantorel Orrivel');
    assert.equal(await tray.command('menu'), 'ok Show Wizard|Quit');

    const main = await app.page('index.html');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown after the splash' });

    // minimize_to_tray (and every close) hides main; the tray brings it back.
    const services = await app.services();
    assert.deepEqual(await services.call('invoke', 'minimize_to_tray'), { ok: true, payload: null });
    await waitFor(async () => (await visibility(main)) === 'hidden', { what: 'main hidden' });
    assert.equal(await tray.command('rightclick'), 'ok');
    assert.equal(await tray.command('middleclick'), 'ok');
    await sleep(500);
    assert.equal(await visibility(main), 'hidden', 'a right or middle click showed main');
    assert.equal(await tray.command('click'), 'ok');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown by a left click' });
    await waitFor(() => hasFocus(main), { what: 'main focused by a left click' });
    assert.deepEqual(await services.call('invoke', 'minimize_to_tray'), { ok: true, payload: null });
    await waitFor(async () => (await visibility(main)) === 'hidden', { what: 'main hidden again' });
    assert.equal(await tray.command('choose Show Wizard'), 'ok');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown by Show Wizard' });
    await waitFor(() => hasFocus(main), { what: 'main focused by Show Wizard' });

    // Starting the app again brings a hidden main back too, and in front.
    assert.deepEqual(await services.call('invoke', 'minimize_to_tray'), { ok: true, payload: null });
    await waitFor(async () => (await visibility(main)) === 'hidden', { what: 'main hidden for the second launch' });
    const second = await launchAgain(home, []);
    assert.equal(second.code, 0, second.output);
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown by a second launch' });
    await waitFor(() => hasFocus(main), { what: 'main focused by a second launch' });

    // Quit opens the product page (no trailing "/") and ends with 0.
    assert.equal(await tray.command('choose Quit'), 'ok');
    const ended = await Promise.race([app.exited, sleep(15000).then(() => 'timeout')]);
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.ok(home.openedUrls().some((u) => u.endsWith('/orrivel.html')), home.openedUrls().join(','));
  });

  await t.test('an autostart lives in the tray only', async (tt) => {
    const home = makeHome();
    const app = await App.start(home, ['--autostart']);
    tt.after(async () => {
      await app.stop();
      home.remove();
    });
    const splash = await app.page('splash.html');
    const main = await app.page('index.html');
    await waitFor(async () => (await visibility(splash)) === 'hidden', { what: 'splash hidden' });
    await sleep(4000); // longer than the splash time of a normal start
    assert.equal(await visibility(main), 'hidden');
    assert.equal(await tray.command('choose Show Wizard'), 'ok');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown by Show Wizard' });
  });

  await t.test('a scheduled run notifies the desktop', async (tt) => {
    const home = makeHome();
    const app = await App.start(home);
    tt.after(async () => {
      await app.stop();
      home.remove();
    });
    const services = await app.services();
    // The job commands work once the start-up task has registered the scheduler.
    await waitFor(async () => (await services.call('invoke', 'get_scheduled_jobs')).ok, { what: 'the scheduler' });

    const closedPort = await freePort(); // nothing listens there: the run fails
    const account = {
      server: '127.0.0.1',
      port: closedPort,
      user: 'alice@example.org',
      pass: 's3cret-pass',
      useSsl: false,
      tenantId: null,
      clientId: null,
      clientSecret: null,
      refreshToken: null,
    };
    const job = {
      id: 'alice@example.org_1',
      cron_expression: '* * * * * *',
      frequency: 'Custom',
      source_config: account,
      target_config: null,
      folders: ['INBOX'],
      filters: {
        removeDuplicates: false,
        excludeAttachments: false,
        excludeEmptyFolders: false,
        namingConvention: 'Original',
        isDateFilterEnabled: false,
        dateFrom: null,
        dateTo: null,
        searchFrom: '',
        searchTo: '',
        searchSubject: '',
        combineIntoSingleFile: false,
        splitPstMbox: false,
        splitSizeBytes: 500,
        maintainFolderTree: true,
        deltaMigration: false,
        sourceUser: 'alice@example.org',
        targetUser: null,
        targetPath: home.root,
      },
      format: 'eml',
      output_path: home.root,
      target_label: '',
      is_export: true,
    };
    assert.deepEqual(await services.call('invoke', 'add_scheduled_job', { job }), { ok: true, payload: null });
    const failed = await waitFor(() => tray.lines.find((l) => l.startsWith('notify Scheduled Export Failed|')), {
      what: 'the failure notification',
    });
    assert.ok(tray.lines.some((l) => l.startsWith('notify Scheduled Task Started|')));
    assert.match(failed, /Account: alice@example\.org/);
    assert.ok(!tray.lines.some((l) => l.includes('s3cret')), 'a notification showed the password');
    assert.deepEqual(await services.call('invoke', 'remove_scheduled_job', { id: job.id }), { ok: true, payload: null });
  });
});
