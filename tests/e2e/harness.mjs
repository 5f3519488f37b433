// Starts the real desktop app in a private home, with the DevTools port
// open (the only way that port is ever opened), and drives its pages with
// puppeteer-core. The system opener is replaced by a stub on PATH that
// records what the app asked to open, so no browser starts.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const appBin = process.env.VO_APP_BIN || path.resolve(here, '../../build/bin/vantorel-orrivel');
const channelSource = fs.readFileSync(path.join(here, 'node_modules/qwebchannel/qwebchannel.js'), 'utf8');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// A private home: XDG folders, a runtime dir only we can enter, and the
// opener stub.
export function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vo-e2e-'));
  const dirs = {
    root,
    config: path.join(root, '.config'),
    state: path.join(root, '.local/state'),
    runtime: path.join(root, 'run'),
    bin: path.join(root, 'bin'),
    opened: path.join(root, 'opened.txt'),
  };
  for (const d of [dirs.config, dirs.state, dirs.bin]) fs.mkdirSync(d, { recursive: true });
  fs.mkdirSync(dirs.runtime, { mode: 0o700 });
  const stub = path.join(dirs.bin, 'xdg-open');
  fs.writeFileSync(stub, '#!/bin/sh\nprintf "%s\\n" "$*" >> "$VO_OPENED_LOG"\n', { mode: 0o755 });
  dirs.openedUrls = () => (fs.existsSync(dirs.opened) ? fs.readFileSync(dirs.opened, 'utf8').split('\n').filter(Boolean) : []);
  dirs.logText = () => {
    const f = path.join(dirs.state, 'com.vantorel.orrivel', 'Vantorel-Orrivel.log');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '';
  };
  dirs.remove = () => fs.rmSync(root, { recursive: true, force: true });
  return dirs;
}

// `extra`: further variables of the app's environment (provider addresses,
// OAuth clients, VANTOREL_EXTRA_CA_FILE).
export function appEnv(home, port, extra = {}) {
  const env = {
    ...process.env,
    ...extra,
    HOME: home.root,
    XDG_CONFIG_HOME: home.config,
    XDG_STATE_HOME: home.state,
    XDG_RUNTIME_DIR: home.runtime,
    PATH: `${home.bin}:${process.env.PATH}`,
    VO_OPENED_LOG: home.opened,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
  };
  if (port) env.QTWEBENGINE_REMOTE_DEBUGGING = String(port);
  else delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return env;
}

// Runs the program once more (a second launch) and waits for its end.
export function launchAgain(home, args, extraEnv = {}) {
  return new Promise((resolve) => {
    const child = spawn(appBin, args, { env: appEnv(home, 0, extraEnv), stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}

export class App {
  static async start(home, args = [], extraEnv = {}) {
    const app = new App();
    app.home = home;
    app.port = await freePort();
    app.output = '';
    app.proc = spawn(appBin, args, { env: appEnv(home, app.port, extraEnv), stdio: ['ignore', 'pipe', 'pipe'] });
    app.proc.stdout.on('data', (d) => (app.output += d));
    app.proc.stderr.on('data', (d) => (app.output += d));
    app.exited = new Promise((resolve) => app.proc.on('exit', (code, signal) => resolve({ code, signal })));
    app.startedAt = Date.now();
    await waitFor(
      async () => {
        try {
          const res = await fetch(`http://127.0.0.1:${app.port}/json/list`);
          const list = await res.json();
          return list.length >= 2;
        } catch {
          return false;
        }
      },
      { timeout: 30000, what: `the app's DevTools port (output: ${app.output})` },
    );
    app.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${app.port}`, defaultViewport: null });
    return app;
  }

  async page(name) {
    const target = await waitFor(
      () => this.browser.targets().find((t) => t.type() === 'page' && t.url().endsWith(`/${name}`)),
      { what: `page ${name}` },
    );
    const page = await target.page();
    await waitFor(() => page.evaluate(() => document.readyState === 'complete'), { what: `${name} loaded` });
    return page;
  }

  // The page services of the main page: the page's own module, which it
  // also publishes as window.__VANTOREL__. `call('fs.readFile', path)`
  // answers {ok, payload}, payload being the error text on failure.
  async services(name = 'index.html') {
    const page = await this.page(name);
    await waitFor(() => page.evaluate(() => typeof window.__VANTOREL__ === 'object'), { what: 'the page services' });
    const call = (fn, ...args) =>
      page.evaluate(
        (fnPath, fnArgs) => {
          const target = fnPath.split('.').reduce((o, k) => o[k], window.__VANTOREL__);
          return target(...fnArgs).then(
            (v) => ({ ok: true, payload: v === undefined ? null : v }),
            (e) => ({ ok: false, payload: e instanceof Error ? e.message : String(e) }),
          );
        },
        fn,
        args,
      );
    // Host events collected in the page from the moment of this call on.
    const collect = (...events) =>
      page.evaluate((names) => {
        window.__events = window.__events || [];
        return Promise.all(
          names.map((n) => window.__VANTOREL__.listen(n, (payload) => window.__events.push({ name: n, payload }))),
        ).then(() => true);
      }, events);
    return { page, call, collect, events: () => page.evaluate(() => window.__events || []) };
  }

  // The bridge of a page without a script of its own (the splash page),
  // reached like the page module does: qwebchannel over
  // qt.webChannelTransport. Returns invoke(command, args) and
  // service(name, args), answering {ok, payload}.
  async rawBridge(name) {
    const page = await this.page(name);
    const ready = await page.evaluate(() => typeof window.__raw === 'object');
    if (!ready) {
      await page.evaluate(channelSource);
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            // eslint-disable-next-line no-undef
            new QWebChannel(qt.webChannelTransport, (channel) => {
              const vo = channel.objects.vantorel;
              const pending = new Map();
              let next = 0;
              vo.reply.connect((id, ok, payload) => {
                const p = pending.get(id);
                if (!p) return;
                pending.delete(id);
                p({ ok, payload: ok ? JSON.parse(payload) : payload });
              });
              window.__raw = {
                call(kind, name, args) {
                  const id = `t${++next}`;
                  return new Promise((res) => {
                    pending.set(id, res);
                    vo[kind](id, name, JSON.stringify(args ?? {}));
                  });
                },
              };
              resolve();
            });
          }),
      );
    }
    return {
      page,
      invoke: (command, args) => page.evaluate((c, a) => window.__raw.call('invoke', c, a), command, args),
      service: (n, args) => page.evaluate((s, a) => window.__raw.call('service', s, a), n, args),
    };
  }

  async stop() {
    try {
      this.browser?.disconnect();
    } catch {}
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGKILL');
    await this.exited;
  }
}

// Pixel statistics of a PNG screenshot: size, distinct colours, the share
// of pixels that differ from the most common colour, and the shares of dark
// (luma below 64) and light (luma above 224) pixels.
export function pixelStats(buffer) {
  const png = PNG.sync.read(buffer);
  const counts = new Map();
  let dark = 0;
  let light = 0;
  for (let i = 0; i < png.data.length; i += 4) {
    const key = png.data.readUInt32BE(i);
    counts.set(key, (counts.get(key) || 0) + 1);
    const luma = 0.2126 * png.data[i] + 0.7152 * png.data[i + 1] + 0.0722 * png.data[i + 2];
    if (luma < 64) dark++;
    else if (luma > 224) light++;
  }
  const total = png.width * png.height;
  const top = Math.max(...counts.values());
  return {
    width: png.width,
    height: png.height,
    colours: counts.size,
    varied: 1 - top / total,
    dark: dark / total,
    light: light / total,
  };
}

// Runs xdotool on the virtual display (the DISPLAY of xvfb-run); answers
// its output.
function xdotool(...args) {
  return new Promise((resolve, reject) => {
    const child = spawn('xdotool', args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(out.trim()) : reject(new Error(`xdotool ${args.join(' ')}: ${out}`))));
  });
}

/** The id of a visible window titled exactly `title`, or ''. */
const visibleWindow = async (title) => (await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '')).split('\n')[0];

// Answers the app's next file dialog on the virtual display: waits for a
// visible window titled `title` ("Open", "Find Directory", "Save As"),
// gives it the keyboard, types `file` into its name field and presses
// Enter. Needs xdotool and the DISPLAY of xvfb-run.
export async function answerFileDialog(title, file, { timeout = 15000 } = {}) {
  const visible = () => visibleWindow(title);
  const id = await waitFor(visible, { timeout, what: `the "${title}" dialog` });
  await xdotool('windowfocus', '--sync', id);
  // The name field has the focus: replace its text.
  await xdotool('key', 'ctrl+a');
  await xdotool('type', '--delay', '2', file);
  // The first Return may only close the name completer's list.
  for (let tries = 0; tries < 3 && (await visible()) === id; tries += 1) {
    await sleep(300);
    await xdotool('key', 'Return');
    await sleep(300);
  }
  if ((await visible()) === id) throw new Error(`the "${title}" dialog did not take ${file}`);
}

// Waits for the app's message box titled `title` and closes it with Return.
export async function dismissMessageBox(title, { timeout = 15000 } = {}) {
  const id = await waitFor(() => visibleWindow(title), { timeout, what: `the "${title}" message box` });
  await xdotool('windowfocus', '--sync', id);
  await xdotool('key', 'Return');
  await waitFor(async () => (await visibleWindow(title)) === '', { what: `the "${title}" message box to close` });
}
