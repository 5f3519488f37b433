// Debian's Chromium with the test harness pages (tests/harness: one screen
// in the window frame) built and served from loopback, and a stand-in of
// the host's bridge injected into every page before its scripts run. One
// browser per test file, a fresh context (empty local storage) per page:
//
//   const browser = useHarnessBrowser();
//   browser.answer = ({ name }) => ...;     // what the stand-in answers
//   const { page, problems } = await browser.open('export.html', { init: '...' });
//   browser.calls                            // what the page asked

import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { installFakeHost } from './fake-host.js';
import { buildHarness, type BuiltHarness } from './harness-build';
import { serveDirectory, type StaticServer } from './static-server';

const CHROMIUM = process.env.VO_CHROMIUM ?? '/usr/bin/chromium';

export type HostAnswer = [ok: boolean, payload: string] | undefined;
export interface HostCall {
  kind: string;
  name: string;
  args: Record<string, unknown>;
}

export interface OpenOptions {
  viewport?: { width: number; height: number };
  /** Script text run in the page before its own scripts (inputs, local storage). */
  init?: string;
}

export interface HarnessBrowser {
  /** What the stand-in host answers; reset to null answers before each test. */
  answer: (call: HostCall) => HostAnswer | Promise<HostAnswer>;
  /** Every call of the pages in the current test, in order. */
  calls: HostCall[];
  /** Opens a harness page and collects its script errors and console errors. */
  open(path: string, options?: OpenOptions): Promise<{ page: Page; problems: string[] }>;
}

export function useHarnessBrowser(): HarnessBrowser {
  let harness: BuiltHarness;
  let server: StaticServer;
  let chromiumBrowser: Browser;
  const contexts: BrowserContext[] = [];

  async function newContext(): Promise<BrowserContext> {
    const context = await chromiumBrowser.newContext();
    contexts.push(context);
    // Nothing but the loopback server.
    await context.route('**/*', (route) =>
      route.request().url().startsWith(server.url) ? route.continue() : route.abort(),
    );
    await context.exposeFunction('__fakeHostAnswer', (kind: string, name: string, argsJson: string) => {
      const call = { kind, name, args: JSON.parse(argsJson) as Record<string, unknown> };
      browser.calls.push(call);
      return browser.answer(call);
    });
    await context.addInitScript({
      content: `window.__fakeHost = (${installFakeHost.toString()})(window,
        (kind, name, argsJson) => window.__fakeHostAnswer(kind, name, argsJson));`,
    });
    return context;
  }

  const browser: HarnessBrowser = {
    answer: () => [true, 'null'],
    calls: [],
    async open(path, options = {}) {
      const page = await (await newContext()).newPage();
      const problems: string[] = [];
      page.on('console', (message) => {
        if (message.type() === 'error') {
          problems.push(message.text());
        }
      });
      page.on('pageerror', (error) => problems.push(error.message));
      await page.setViewportSize(options.viewport ?? { width: 1000, height: 604 });
      if (options.init) {
        await page.addInitScript({ content: options.init });
      }
      await page.goto(server.url + path);
      return { page, problems };
    },
  };

  beforeAll(async () => {
    harness = await buildHarness();
    server = await serveDirectory(harness.dir);
    chromiumBrowser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
  }, 120_000);

  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });

  afterAll(async () => {
    await chromiumBrowser?.close();
    await server?.close();
    harness?.remove();
  });

  beforeEach(() => {
    browser.answer = () => [true, 'null'];
    browser.calls = [];
  });

  return browser;
}
