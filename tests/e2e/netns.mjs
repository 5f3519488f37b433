// The real app signed in to a Yahoo Mail account, with no test hook in the
// app: a reusable world for the end-to-end tests of the page.
//
// The test file runs inside a private network and mount namespace
// (in-netns.sh, as root): only loopback exists there, and /etc/hosts maps
// the catalogue's real Yahoo IMAP host, imap.mail.yahoo.com, to 127.0.0.1.
// A private Dovecot (tests/support/dovecot.h, through the vo-e2e-dovecot
// tool) listens on port 993 with a certificate for that name from the test
// CA, which the app trusts through VANTOREL_EXTRA_CA_FILE. Yahoo's login
// server is an HTTP stand-in on loopback (token exchange for the host,
// user information for the page), named to the app by
// VANTOREL_YAHOO_LOGIN_URL, and the app gets a Yahoo OAuth client through
// VANTOREL_YAHOO_CLIENT_ID and friends. The system opener is a stub that
// records what the app asked to open (harness.mjs).
//
//   import { startSignInWorld, signInWithPassword } from './netns.mjs';
//
//   const world = await startSignInWorld({
//     users: [{ email: 'ann@yahoo.com', password: 'app-pass', token: 'ann-token' }],
//   });
//   await world.dovecot.append('INBOX', rawMessage, { user: 'ann@yahoo.com' });
//   const main = await world.app.page('index.html');
//   await signInWithPassword(main, { mode: 'single', email: 'ann@yahoo.com', password: 'app-pass' });
//   ...
//   await world.stop();
//
// CTest runs such a file as (tests/e2e/CMakeLists.txt, vo_netns_e2e_test):
//   sh in-netns.sh imap.mail.yahoo.com -- xvfb-run -a node --test FILE
// with VO_APP_BIN and VO_DOVECOT_TOOL in the environment.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import readline from 'node:readline';
import { App, makeHome, waitFor } from './harness.mjs';

export const YAHOO_IMAP_HOST = 'imap.mail.yahoo.com';
export const YAHOO_CLIENT = { id: 'e2e-yahoo-client', secret: 'e2e-yahoo-secret' };
export const REDIRECT_URL = 'https://redirect.invalid/oauth/forward';

/** Throws unless this process runs inside in-netns.sh with the Yahoo host mapped. */
export function assertPrivateNetwork() {
  const hosts = fs.readFileSync('/etc/hosts', 'utf8');
  if (process.env.VO_NETNS !== '1' || !new RegExp(`^127\\.0\\.0\\.1\\s+${YAHOO_IMAP_HOST}$`, 'm').test(hosts)) {
    throw new Error(`run this test through tests/e2e/in-netns.sh ${YAHOO_IMAP_HOST} -- ...`);
  }
}

/** A private Dovecot (vo-e2e-dovecot): requests answered in order, one line each. */
export class TestDovecot {
  static async start({ users, certNames = [YAHOO_IMAP_HOST, 'localhost', '127.0.0.1'], tlsPort = 993, plainPort = 143 }) {
    const tool = process.env.VO_DOVECOT_TOOL;
    if (!tool) throw new Error('VO_DOVECOT_TOOL is not set');
    const args = ['--tls-port', String(tlsPort), '--plain-port', String(plainPort)];
    for (const name of certNames) args.push('--cert-name', name);
    for (const u of users) args.push('--user', [u.email, u.password, u.token].filter((v) => v !== undefined).join(':'));
    const dovecot = new TestDovecot();
    dovecot.proc = spawn(tool, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    dovecot.stderr = '';
    dovecot.proc.stderr.on('data', (d) => (dovecot.stderr += d));
    dovecot.waiting = [];
    const lines = readline.createInterface({ input: dovecot.proc.stdout });
    const first = new Promise((resolve, reject) => {
      dovecot.proc.on('exit', (code) => reject(new Error(`vo-e2e-dovecot ended (${code}): ${dovecot.stderr}`)));
      lines.once('line', (line) => resolve(JSON.parse(line)));
    });
    const info = await first;
    lines.on('line', (line) => dovecot.waiting.shift()?.(JSON.parse(line)));
    Object.assign(dovecot, { ca: info.ca, tlsPort: info.tls, plainPort: info.plain });
    return dovecot;
  }

  async request(body) {
    const reply = await new Promise((resolve) => {
      this.waiting.push(resolve);
      this.proc.stdin.write(`${JSON.stringify(body)}\n`);
    });
    if (!reply.ok) throw new Error(`Dovecot ${body.op}: ${reply.error}`);
    return reply;
  }

  create(mailbox, { user }) {
    return this.request({ op: 'create', mailbox, user });
  }

  /** flags: ["\\Seen"], date: "17-Jul-2024 10:00:00 +0000" */
  append(mailbox, message, { user, flags = [], date = '' }) {
    return this.request({ op: 'append', mailbox, message, user, flags, date });
  }

  /** Many messages in one session, without flags or dates. */
  appendAll(mailbox, messages, { user }) {
    return this.request({ op: 'append_all', mailbox, messages, user });
  }

  async mailboxes({ user }) {
    return (await this.request({ op: 'mailboxes', user })).mailboxes;
  }

  async messages(mailbox, { user }) {
    return (await this.request({ op: 'messages', mailbox, user })).messages;
  }

  async log() {
    return (await this.request({ op: 'log' })).log;
  }

  async stop() {
    if (this.proc.exitCode !== null) return;
    const ended = new Promise((resolve) => this.proc.on('exit', resolve));
    this.proc.stdin.end();
    await ended;
  }
}

/**
 * Yahoo's login server on loopback: "/oauth2/get_token" (the host's code
 * exchange) and "/openid/v1/userinfo" (the page's request, with CORS).
 * Codes are issued by the test (`issue`); every request is recorded.
 */
export class YahooStandIn {
  static async start(users) {
    const standIn = new YahooStandIn();
    standIn.users = users;
    standIn.codes = new Map();
    standIn.exchanges = [];
    standIn.userinfo = [];
    standIn.server = http.createServer((request, response) => standIn.handle(request, response));
    await new Promise((resolve) => standIn.server.listen(0, '127.0.0.1', resolve));
    standIn.url = `http://127.0.0.1:${standIn.server.address().port}`;
    return standIn;
  }

  /** The next exchange of `code` answers `answer` (the provider's JSON). */
  issue(code, answer) {
    this.codes.set(code, answer);
  }

  handle(request, response) {
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Headers': 'Authorization',
      'Access-Control-Allow-Private-Network': 'true',
    };
    const send = (status, body) => {
      response.writeHead(status, { 'Content-Type': 'application/json', ...cors });
      response.end(JSON.stringify(body));
    };
    if (request.method === 'OPTIONS') {
      response.writeHead(204, cors);
      response.end();
      return;
    }
    let body = '';
    request.on('data', (d) => (body += d));
    request.on('end', () => {
      if (request.method === 'POST' && request.url === '/oauth2/get_token') {
        const form = Object.fromEntries(new URLSearchParams(body));
        this.exchanges.push({ authorization: request.headers.authorization, form });
        const answer = this.codes.get(form.code);
        this.codes.delete(form.code);
        send(answer ? 200 : 400, answer ?? { error: 'invalid_grant', error_description: 'Unknown code' });
        return;
      }
      if (request.method === 'GET' && request.url === '/openid/v1/userinfo') {
        const token = (request.headers.authorization ?? '').replace(/^Bearer /, '');
        this.userinfo.push(request.headers.authorization);
        const user = this.users.find((u) => u.token === token);
        if (user) send(200, { sub: `sub-${user.email}`, email: user.email });
        else send(401, { error: 'invalid_token' });
        return;
      }
      send(404, { error: 'not found' });
    });
  }

  stop() {
    return new Promise((resolve) => this.server.close(resolve));
  }
}

/**
 * Dovecot for `users` ({ email, password, token }), the Yahoo stand-in, a
 * private home and the app started with all of it.
 *
 * The app skips the 3 s splash: it starts as a login autostart does
 * ("--autostart": the splash is hidden at once, "main" stays in the task
 * bar), and the splash page's own command close_splashscreen then shows
 * "main". `splash: true` starts it as a user does, splash and all.
 */
export async function startSignInWorld({ users, appArgs = [], splash = false }) {
  assertPrivateNetwork();
  const dovecot = await TestDovecot.start({ users });
  const yahoo = await YahooStandIn.start(users);
  const home = makeHome();
  const env = {
    VANTOREL_EXTRA_CA_FILE: dovecot.ca,
    VANTOREL_YAHOO_LOGIN_URL: yahoo.url,
    VANTOREL_YAHOO_CLIENT_ID: YAHOO_CLIENT.id,
    VANTOREL_YAHOO_CLIENT_SECRET: YAHOO_CLIENT.secret,
    VANTOREL_OAUTH_REDIRECT_URL: REDIRECT_URL,
  };
  let app;
  try {
    app = await App.start(home, splash ? appArgs : ['--autostart', ...appArgs], env);
    if (!splash) await showMainAtOnce(app);
  } catch (error) {
    await app?.stop();
    await yahoo.stop();
    await dovecot.stop();
    throw error;
  }
  return {
    dovecot,
    yahoo,
    home,
    app,
    env,
    async stop() {
      await app.stop();
      await yahoo.stop();
      await dovecot.stop();
      if (!process.env.VO_E2E_KEEP) home.remove();
    },
  };
}

// After an autostart: once the start-up task has hidden the splash (and
// put "main" in the task bar), the splash page asks for "main".
async function showMainAtOnce(app) {
  const splash = await app.rawBridge('splash.html');
  await waitFor(() => splash.page.evaluate(() => document.visibilityState === 'hidden'), { what: 'the splash hidden' });
  const closed = await splash.invoke('close_splashscreen', {});
  if (!closed.ok) throw new Error(`close_splashscreen: ${closed.payload}`);
}

// Page helpers (puppeteer pages of the app).

const xpathText = (text) => (text.includes("'") ? `"${text}"` : `'${text}'`);

/** Clicks the first enabled button whose text contains `text`, once there is one. */
export async function clickButton(page, text, { timeout = 15000 } = {}) {
  const button = await waitFor(
    async () => (await page.$x(`//button[contains(normalize-space(.), ${xpathText(text)}) and not(@disabled)]`))[0],
    { timeout, what: `button "${text}"` },
  );
  await button.click();
}

/** Waits until the page shows `text`. */
export function waitForText(page, text, { timeout = 20000 } = {}) {
  return waitFor(() => page.evaluate((t) => document.body.innerText.includes(t), text), { timeout, what: `"${text}"` });
}

/** Replaces the value of the input `selector` by typing `value`. */
export async function typeInto(page, selector, value) {
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  await page.type(selector, value);
}

/**
 * From the mode dialog (when it is open) to a signed-in Yahoo account on
 * the sign-in screen, by password. mode: 'single' or 'batch'.
 */
export async function signInWithPassword(page, { mode = 'single', email, password }) {
  if (await page.$('#mode-dialog-title')) {
    await clickButton(page, mode === 'batch' ? 'Batch Backup' : 'One to One');
  }
  await clickButton(page, 'Yahoo Mail');
  await typeInto(page, 'input[type="email"]', email);
  await typeInto(page, 'input[type="password"]', password);
  await page.click('#connect-btn');
  await waitForText(page, 'Connection Established!');
}

/**
 * From the start of the page to the export step: signed in by password in
 * one-account mode, with `folder` selected on the preview step.
 */
export async function toExportStep(page, { email, password, folder = 'INBOX' }) {
  await waitFor(() => page.evaluate(() => document.visibilityState === 'visible'), { what: 'main shown' });
  await signInWithPassword(page, { mode: 'single', email, password });
  await clickButton(page, 'Next');
  const box = await waitFor(() => page.$(`input[aria-label="Select ${folder}"]`), { what: `the preview step's ${folder}` });
  await box.click();
  await clickButton(page, 'Next');
  await waitFor(() => page.$('[data-screen="ExportPanel"]'), { what: 'the export step' });
}
