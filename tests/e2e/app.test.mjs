// The desktop app end to end: windows, the page bridge, the grant checks,
// the navigation lock, single instance, autostart, exit and the persistent
// page storage. Runs under a virtual X display (see CMakeLists.txt).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import test from 'node:test';
import { App, appBin, launchAgain, makeHome, pixelStats, sleep, waitFor } from './harness.mjs';

const visibility = (page) => page.evaluate(() => document.visibilityState);
// Windows of that title that are mapped on the virtual display.
const viewableWindows = (title) =>
  spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).stdout.toString().split('\n').filter(Boolean);
const config = JSON.parse(fs.readFileSync(new URL('../../config/app-config.json', import.meta.url), 'utf8'));
const firstRunUrl = config.page.firstRunUrl;

test('the desktop app', async (t) => {
  const home = makeHome();
  // A Linux Thunderbird folder with a default profile, for a task command.
  const profile = path.join(home.root, '.thunderbird', 'k2x.default-release');
  fs.mkdirSync(profile, { recursive: true });
  fs.writeFileSync(path.join(home.root, '.thunderbird', 'profiles.ini'), '[Install1]\nDefault=k2x.default-release\n');

  let app = await App.start(home);
  t.after(async () => {
    await app.stop();
    if (!process.env.VO_E2E_KEEP) home.remove();
  });

  await t.test('the splash shows first, then main replaces it', async () => {
    const splash = await app.page('splash.html');
    const main = await app.page('index.html');
    assert.equal(await visibility(splash), 'visible');
    assert.equal(await visibility(main), 'hidden');

    await sleep(1200); // the splash image has faded in
    const splashShot = pixelStats(await splash.screenshot({ type: 'png' }));
    fs.writeFileSync(path.join(home.root, 'splash.png'), await splash.screenshot({ type: 'png' }));
    assert.equal(splashShot.width, 410);
    assert.equal(splashShot.height, 230);
    // The splash image covers the window once it has faded in.
    assert.ok(splashShot.colours > 50 && splashShot.varied > 0.3, `splash looks blank: ${JSON.stringify(splashShot)}`);

    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'main shown' });
    const shownAfter = Date.now() - app.startedAt;
    assert.ok(shownAfter >= 2500, `main was shown after ${shownAfter} ms, before the splash time`);
    await waitFor(async () => (await visibility(splash)) === 'hidden', { what: 'splash hidden' });

    const mainPng = await main.screenshot({ type: 'png' });
    fs.writeFileSync(path.join(home.root, 'main.png'), mainPng);
    const mainShot = pixelStats(mainPng);
    assert.ok(mainShot.width >= 1000 && mainShot.height >= 700, `main is ${mainShot.width}x${mainShot.height}`);
    assert.ok(mainShot.colours > 50 && mainShot.varied > 0.005, `main looks blank: ${JSON.stringify(mainShot)}`);
  });

  await t.test('the main window asks for the mode, then shows the wizard frame in both themes', async () => {
    const main = await app.page('index.html');
    const text = (selector) => main.$eval(selector, (el) => el.textContent);
    await waitFor(() => main.$('[role="dialog"][aria-labelledby="mode-dialog-title"]'), { what: 'the mode dialog' });
    assert.equal(await text('#mode-dialog-title'), 'Select Backup Mode');

    const [single] = await main.$x("//button[contains(., 'One to One')]");
    await single.click();
    await waitFor(async () => (await main.$('#mode-dialog-title')) === null, { what: 'the mode dialog to close' });
    assert.equal(await text('[data-testid="status"]'), 'Select source to begin');
    assert.equal(await main.$eval('footer button.primary', (b) => b.disabled), true);

    // Logs opens the log folder with the system's opener.
    const [logs] = await main.$x("//footer//button[contains(., 'Logs')]");
    await logs.click();
    const logDir = path.join(home.state, 'com.vantorel.orrivel');
    await waitFor(() => home.openedUrls().includes(logDir), { what: 'the log folder opened' });

    // One screenshot per theme, told apart by its pixels.
    const isDark = () => main.evaluate(() => document.documentElement.classList.contains('dark'));
    const shots = {};
    for (let round = 0; round < 2; round++) {
      const theme = (await isDark()) ? 'dark' : 'light';
      await sleep(400); // the colour transitions have ended
      const png = await main.screenshot({ type: 'png' });
      fs.writeFileSync(path.join(home.root, `frame-${theme}.png`), png);
      shots[theme] = pixelStats(png);
      await main.click('button[title="Toggle Theme"]');
    }
    assert.ok(shots.dark.dark > 0.8, `the dark frame is not dark: ${JSON.stringify(shots.dark)}`);
    assert.ok(shots.light.light > 0.8, `the light frame is not light: ${JSON.stringify(shots.light)}`);
    for (const shot of Object.values(shots)) {
      assert.ok(shot.colours > 50, `the frame looks blank: ${JSON.stringify(shot)}`);
    }
    assert.equal(await main.evaluate(() => localStorage.getItem('theme')), (await isDark()) ? 'dark' : 'light');
    await waitFor(() => /\[info\] \[webview\] .*App started successfully\./.test(home.logText()), {
      what: 'the start-up line',
    });
  });

  await t.test('both pages carry a content security policy', async () => {
    for (const name of ['index.html', 'splash.html']) {
      const page = await app.page(name);
      const csp = await page.evaluate(
        () => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content') ?? '',
      );
      assert.match(csp, /default-src|script-src/, `${name} has no policy`);
    }
  });

  await t.test('commands are answered, on the main thread and from tasks', async () => {
    const main = await app.services();
    assert.deepEqual(await main.call('invoke', 'get_current_progress'), {
      ok: true,
      payload: { current: 0, total: 0, folder: '', is_running: false },
    });
    assert.deepEqual(await main.call('invoke', 'Exit_App'), { ok: false, payload: 'Command Exit_App not found' });
    // A task command answers from its own thread.
    assert.deepEqual(await main.call('invoke', 'detect_thunderbird_path'), {
      ok: true,
      payload: path.join(profile, 'Mail', 'Local Folders'),
    });
    assert.deepEqual(await main.call('invoke', 'login_imap', { server: 'x' }), {
      ok: false,
      payload: 'invalid args `port` for command `login_imap`: command login_imap missing required key port',
    });
    // The splash page may call commands too.
    const splash = await app.rawBridge('splash.html');
    assert.equal((await splash.invoke('get_current_progress', {})).ok, true);
  });

  await t.test('page services pass the grant check first', async () => {
    const main = await app.services();
    const unpicked = await main.call('fs.readFile', '/etc/hostname');
    assert.equal(unpicked.ok, false);
    assert.match(unpicked.payload, /^forbidden path: \/etc\/hostname/);
    const write = await main.page.evaluate(
      (p) =>
        window.__VANTOREL__.fs.writeFile(p, new Uint8Array([97])).then(
          () => ({ ok: true }),
          (e) => ({ ok: false, payload: e.message }),
        ),
      path.join(home.root, 'x.csv'),
    );
    assert.equal(write.ok, false);
    assert.equal(fs.existsSync(path.join(home.root, 'x.csv')), false);

    assert.deepEqual(await main.call('opener.openUrl', 'file:///etc/passwd'), {
      ok: false,
      payload: 'not allowed to open url file:///etc/passwd',
    });
    // A mail address whose fields could make the mail program attach a file.
    assert.deepEqual(await main.call('opener.openUrl', 'mailto:a@example.org?subject=Hi&attach=/etc/passwd'), {
      ok: false,
      payload: 'not allowed to open url mailto:a@example.org?subject=Hi&attach=/etc/passwd',
    });
    assert.deepEqual(await main.call('opener.openUrl', 'https://example.org/help'), { ok: true, payload: null });
    assert.deepEqual(await main.call('opener.openUrl', 'mailto:support@example.org'), { ok: true, payload: null });
    assert.deepEqual(await main.call('path.join', '/home/u/Desktop', 'out'), { ok: true, payload: '/home/u/Desktop/out' });
    assert.deepEqual(await main.call('path.desktopDir'), { ok: true, payload: path.join(home.root, 'Desktop') });

    // No grant names a window's title, and the splash window has no grant
    // but the log.
    const splash = await app.rawBridge('splash.html');
    assert.deepEqual(await splash.service('window.setTitle', { title: 'x' }), {
      ok: false,
      payload: 'unknown page service window.setTitle',
    });
    assert.deepEqual(await splash.service('opener.open', { url: 'https://example.org/' }), {
      ok: false,
      payload: 'plugin:opener|open_url not allowed on window `splash`',
    });
    assert.deepEqual(await splash.service('log', { level: 5, message: 'from the splash', location: '' }), {
      ok: true,
      payload: null,
    });

    await waitFor(() => home.openedUrls().includes('mailto:support@example.org'), { what: 'the opener stub' });
    // Besides the first-run page, which the main page opens by itself, and
    // the log folder. Each address goes to its own opener process, so they
    // may be recorded in either order.
    assert.deepEqual(
      home.openedUrls().filter((u) => u !== firstRunUrl && !u.endsWith('com.vantorel.orrivel')).sort(),
      ['https://example.org/help', 'mailto:support@example.org'],
    );
  });

  await t.test('the page log reaches the application log', async () => {
    const main = await app.services();
    await main.call('log.info', 'wizard opened');
    await main.call('log.error', 'sign-in failed');
    await waitFor(() => /\[info\] \[webview\] .*wizard opened/.test(home.logText()), { what: 'the info line' });
    assert.match(home.logText(), /\[error\] \[webview\] .*sign-in failed/);
    assert.match(home.logText(), /\[error\] \[webview\] from the splash/);
  });

  await t.test('the page cannot leave the app', async () => {
    let hits = 0;
    const server = http.createServer((req, res) => {
      hits++;
      res.end('remote');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const remote = `http://127.0.0.1:${server.address().port}/`;
    try {
      const main = await app.page('index.html');
      const before = main.url();
      await main.evaluate((url) => {
        window.location.href = url;
      }, remote);
      await sleep(1000);
      assert.equal(await main.evaluate(() => window.location.href), before);
      assert.equal(hits, 0, 'the remote address was contacted');

      // Navigations the engine commits without asking first (about:blank,
      // about:srcdoc) are undone: the window's own page comes back.
      const refusals = () => home.logText().split('refused a navigation of the page to about://').length - 1;
      for (const [i, target] of ['about:blank', 'about:srcdoc'].entries()) {
        await main.evaluate((u) => {
          window.location.href = u;
        }, target);
        await waitFor(() => refusals() === i + 1, { what: `the refusal of ${target}` });
        await waitFor(() => main.url() === before, { what: `the app page back after ${target}` });
        await waitFor(
          () => main.evaluate(() => typeof window.__VANTOREL__ === 'object').catch(() => false),
          { what: `the app page running again after ${target}` },
        );
      }

      // New windows go to the system opener, after its scheme check.
      await main.evaluate(() => {
        window.open('https://example.org/blank', '_blank');
        window.open('file:///etc/passwd', '_blank');
        window.open('mailto:a@example.org?attach=/etc/passwd', '_blank');
      });
      await waitFor(() => home.openedUrls().includes('https://example.org/blank'), { what: 'the opened link' });
      await sleep(300);
      assert.ok(!home.openedUrls().some((u) => u.startsWith('file:') || u.includes('attach')));
      assert.equal(hits, 0);
    } finally {
      server.close();
    }
  });

  await t.test('a second launch is handed to the running app', async () => {
    const main = await app.services();
    await main.collect('deep-link://fallback', 'deep-link://new-url');
    const url = 'vantorel-orrivel://auth?code=abc&state=1';
    const second = await launchAgain(home, [url, '--flag']);
    assert.equal(second.code, 0, second.output);
    const events = await waitFor(
      async () => {
        const all = await main.events();
        return all.length >= 2 ? all : null;
      },
      { what: 'deep-link events' },
    );
    assert.deepEqual(events, [
      { name: 'deep-link://fallback', payload: [appBin, url, '--flag'] },
      { name: 'deep-link://new-url', payload: [url] },
    ]);
    // Still one instance with its two pages.
    assert.equal(app.browser.targets().filter((x) => x.type() === 'page').length, 2);
  });

  // No tray host here: hiding main would leave no way back to it.
  await t.test('without a tray, main goes to the task bar and a second launch brings it back', async () => {
    const main = await app.services();
    assert.deepEqual(await main.call('invoke', 'has_tray'), { ok: true, payload: false });
    const [single] = await main.page.$x("//button[contains(., 'One to One')]");
    if (single) {
      await single.click();
      await waitFor(async () => (await main.page.$('#mode-dialog-title')) === null, { what: 'the mode dialog to close' });
    }
    await main.page.click('header button[aria-label="Close"]');
    const [minimize] = await waitFor(
      () => main.page.$x("//div[@role='dialog']//button[.='Minimize to Task Bar']").then((b) => b.length && b),
      { what: 'the exit dialog offering the task bar' },
    );
    const text = await main.page.$eval('[role="dialog"]', (d) => d.textContent);
    assert.match(text, /You can also minimize the app to the task bar\./);
    assert.doesNotMatch(text, /Tray/);
    await minimize.click();
    await waitFor(async () => (await main.page.$('[role="dialog"]')) === null, { what: 'the exit dialog to close' });
    // Minimized (the page is told it is hidden), never unmapped: the window
    // stays on the display, where a desktop's task bar shows it.
    await waitFor(async () => (await visibility(main.page)) === 'hidden', { what: 'main minimized' });
    assert.ok(viewableWindows('Vantorel Orrivel').length >= 1, 'main was unmapped');

    const second = await launchAgain(home, []);
    assert.equal(second.code, 0, second.output);
    await waitFor(async () => (await visibility(main.page)) === 'visible', { what: 'main shown by a second launch' });
  });

  await t.test('the autostart entry is written at start', () => {
    const entry = fs.readFileSync(path.join(home.config, 'autostart', 'com.vantorel.orrivel.desktop'), 'utf8');
    assert.match(entry, /^Exec=".*vantorel-orrivel" --autostart$/m);
    assert.match(entry, /^Type=Application$/m);
  });

  await t.test('exit_app ends with code 0 and local storage survives a restart', async () => {
    const main = await app.services();
    await main.page.evaluate(() => localStorage.setItem('theme', 'dark'));

    // A command stuck in network I/O: a server that accepts and never greets.
    let connected;
    const accepted = new Promise((r) => (connected = r));
    const silent = net.createServer((socket) => {
      socket.on('error', () => {});
      connected();
    });
    await new Promise((r) => silent.listen(0, '127.0.0.1', r));
    const stuck = main.call('invoke', 'login_imap', {
      server: '127.0.0.1',
      port: silent.address().port,
      user: 'u',
      pass: 'p',
      useSsl: false,
    });
    stuck.catch(() => {});
    assert.ok(await Promise.race([accepted.then(() => true), sleep(5000).then(() => false)]), 'login_imap never connected');

    // Through the window's close button and the exit dialog. The page came
    // back after the navigations above and asks for the mode again first.
    const [single] = await main.page.$x("//button[contains(., 'One to One')]");
    if (single) {
      await single.click();
      await waitFor(async () => (await main.page.$('#mode-dialog-title')) === null, { what: 'the mode dialog to close' });
    }
    await main.page.click('header button[aria-label="Close"]');
    const [exit] = await waitFor(() => main.page.$x("//div[@role='dialog']//button[.='Exit Application']").then((b) => b.length && b), {
      what: 'the exit dialog',
    });
    exit.click().catch(() => {});
    const ended = await Promise.race([app.exited, sleep(15000).then(() => 'timeout')]);
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.ok(home.openedUrls().some((u) => u.endsWith('/orrivel.html/')), 'the product page was not opened');
    silent.close();

    app = await App.start(home);
    const again = await app.page('index.html');
    assert.equal(await again.evaluate(() => localStorage.getItem('theme')), 'dark');
  });
});

test('a start with --autostart hides the splash at once', async (t) => {
  const home = makeHome();
  const app = await App.start(home, ['--autostart']);
  t.after(async () => {
    await app.stop();
    home.remove();
  });
  const splash = await app.page('splash.html');
  // Measured from the moment the splash page is reachable, not from the
  // process start: on a loaded machine the web engine alone can take longer
  // to start than the 3 s a normal start keeps the splash up.
  const reachableAt = Date.now();
  await waitFor(async () => (await visibility(splash)) === 'hidden', { what: 'splash hidden' });
  const hiddenAfter = Date.now() - reachableAt;
  assert.ok(hiddenAfter < 2500, `the splash stayed ${hiddenAfter} ms, as on a normal start`);
});
