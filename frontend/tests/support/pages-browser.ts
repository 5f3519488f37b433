// Debian's Chromium with the built pages served from loopback and a
// stand-in of the host's bridge injected into every page before its
// scripts run. One browser per test file:
//
//   const browser = usePagesBrowser();        // in the file's top level
//   browser.answer = ({ name }) => ...;       // what the stand-in answers
//   const { page, problems } = await browser.open('index.html');
//   browser.calls                             // what the pages asked
//
// Options: another folder to serve (built in the file's setup), and other
// loopback addresses the pages may reach.

import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { installFakeHost } from './fake-host.js';
import { serveDirectory, type StaticServer } from './static-server';

const DIST = resolve(__dirname, '../../dist');
const CHROMIUM = process.env.VO_CHROMIUM ?? '/usr/bin/chromium';

export type HostAnswer = [ok: boolean, payload: string] | undefined;

/** A host answer that succeeded with `value`, or failed with `text`. */
export const ok = (value: unknown): HostAnswer => [true, JSON.stringify(value)];
export const fail = (text: string): HostAnswer => [false, text];
export interface HostCall {
  kind: string;
  name: string;
  args: Record<string, unknown>;
}

export interface PagesBrowser {
  /** What the stand-in host answers (a promise: later); reset to null answers before each test. */
  answer: (call: HostCall) => HostAnswer | Promise<HostAnswer>;
  /** Every call of the pages in the current test, in order. */
  calls: HostCall[];
  context: BrowserContext;
  /** Opens a page and collects its script errors and console errors. */
  open(path: string, viewport?: { width: number; height: number }): Promise<{ page: Page; problems: string[] }>;
  /** A fresh browser profile: empty local storage. */
  restart(): Promise<void>;
}

export interface PagesBrowserOptions {
  /** Builds or names the folder to serve instead of the built pages. */
  root?: () => Promise<string>;
  /** Addresses besides the served folder that the pages may reach. */
  alsoAllow?: (url: string) => boolean;
}

export function usePagesBrowser(options: PagesBrowserOptions = {}): PagesBrowser {
  let server: StaticServer;
  let profile = '';

  const browser: PagesBrowser = {
    answer: () => [true, 'null'],
    calls: [],
    context: undefined as unknown as BrowserContext,
    async open(path, viewport = { width: 1000, height: 700 }) {
      const page = await browser.context.newPage();
      const problems: string[] = [];
      page.on('console', (message) => {
        if (message.type() === 'error') {
          problems.push(message.text());
        }
      });
      page.on('pageerror', (error) => problems.push(error.message));
      await page.setViewportSize(viewport);
      await page.goto(server.url + path);
      return { page, problems };
    },
    async restart() {
      await stop();
      await start();
    },
  };

  async function start() {
    profile = mkdtempSync(join(tmpdir(), 'vantorel-pages-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
    // Nothing but the loopback server (and what the options allow).
    await context.route('**/*', (route) => {
      const url = route.request().url();
      return url.startsWith(server.url) || options.alsoAllow?.(url) ? route.continue() : route.abort();
    });
    await context.exposeFunction('__fakeHostAnswer', (kind: string, name: string, argsJson: string) => {
      const call = { kind, name, args: JSON.parse(argsJson) as Record<string, unknown> };
      browser.calls.push(call);
      return browser.answer(call);
    });
    await context.addInitScript({
      content: `window.__fakeHost = (${installFakeHost.toString()})(window,
        (kind, name, argsJson) => window.__fakeHostAnswer(kind, name, argsJson));`,
    });
    browser.context = context;
  }

  async function stop() {
    await browser.context?.close();
    if (profile) {
      rmSync(profile, { recursive: true, force: true });
    }
  }

  // Building a folder to serve takes a while on a busy machine.
  beforeAll(async () => {
    const root = options.root ? await options.root() : DIST;
    if (!existsSync(join(root, 'index.html'))) {
      throw new Error(`No built pages in ${root}: run "npm run build" first`);
    }
    server = await serveDirectory(root);
    await start();
  }, options.root ? 240_000 : undefined);

  afterAll(async () => {
    await stop();
    await server?.close();
  });

  beforeEach(() => {
    browser.answer = () => [true, 'null'];
    browser.calls = [];
  });

  return browser;
}
