// The app with a tray: run on a private session bus (dbus-run-session)
// where a stand-in tray host (tray_host.cpp) plays the desktop's
// status-notifier host.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import test from 'node:test';
import { App, makeHome, sleep, waitFor } from './harness.mjs';

const visibility = (page) => page.evaluate(() => document.visibilityState);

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
    },
  };
}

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
    assert.deepEqual(await services.call('invoke', 'minimize_to_tray'), { ok: true, payload: null });
    await waitFor(async () => (await visibility(main)) === 'hidden', { what: 'main hidden again' });
    assert.equal(await tray.command('choose Show Wizard'), 'ok');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown by Show Wizard' });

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
});
