// The export screen's Chromium tests (the screen alone in the window frame,
// tests/harness/export.html): opening it with each test starting afresh,
// the stand-in host (the Desktop folder, path joining, an idle job and no
// stored jobs, unless a test answers a command itself) and its events.
//
//   const { browser, openScreen } = useExportScreen(); // in the file's top level
//   exportScreenHost(browser, { login_imap: () => fail('Login failed: ...') });
//   const { page } = await openScreen();
//   await emit(page, 'schedules-updated', null);

import { afterAll, beforeAll, beforeEach } from 'vitest';
import type { Page } from 'playwright-core';
import { buildHarness, type BuiltHarness } from './harness-build';
import { fail, ok, usePagesBrowser, type HostAnswer, type HostCall, type PagesBrowser } from './pages-browser';

/**
 * The test harness pages built for the file and served to one browser.
 * Every test starts with no page open and empty local storage. A new
 * browser (slow to start) only follows a test that gave the browser an
 * init script of its own. `openScreen(init)`: `init` is a script run before
 * the page's own (it sets `window.__exportProps`).
 */
export function useExportScreen() {
  let harness: BuiltHarness;
  beforeAll(async () => {
    harness = await buildHarness();
  }, 180_000);
  afterAll(() => harness?.remove());
  const browser = usePagesBrowser({ root: async () => harness.dir });
  let initScriptAdded = false;
  beforeEach(async () => {
    if (initScriptAdded) {
      initScriptAdded = false;
      await browser.restart();
    }
    await Promise.all(browser.context.pages().map((page) => page.close()));
    const { page } = await browser.open('index.html');
    await page.evaluate(() => localStorage.clear());
    await page.close();
    browser.calls = [];
  });
  async function openScreen(init = '') {
    if (init) {
      initScriptAdded = true;
      await browser.context.addInitScript({ content: init });
    }
    const opened = await browser.open('export.html', { width: 1000, height: 604 });
    await opened.page.getByRole('heading', { name: 'Export Configuration' }).waitFor();
    return opened;
  }
  return { browser, openScreen };
}

export const DESKTOP = '/home/tester/Desktop';
export const IDLE = { current: 0, total: 0, folder: '', is_running: false };

export type Handler = (args: Record<string, unknown>) => HostAnswer | Promise<HostAnswer>;
export { fail, ok };

export function exportScreenHost(browser: PagesBrowser, handlers: Record<string, Handler> = {}): void {
  browser.answer = (call: HostCall) => {
    const handler = handlers[call.name];
    if (handler) {
      return handler(call.args);
    }
    switch (call.name) {
      case 'path.desktopDir':
        return ok(DESKTOP);
      case 'path.join':
        return ok((call.args.parts as string[]).join('/'));
      case 'get_current_progress':
        return ok(IDLE);
      case 'get_scheduled_jobs':
      case 'login_imap':
        return ok([]);
      default:
        return ok(null);
    }
  };
}

/** The stand-in host sends one of its events to the page. */
export const emit = (page: Page, name: string, payload: unknown) =>
  page.evaluate(
    ([event, json]) => (window as unknown as { __fakeHost: { emit(n: string, p: string): void } }).__fakeHost.emit(event, json),
    [name, JSON.stringify(payload)] as const,
  );
