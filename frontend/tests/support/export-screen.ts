// The stand-in host of the export screen's Chromium tests (the screen alone
// in tests/harness/export.html): the Desktop folder, path joining, an idle
// job and no stored jobs, unless a test answers a command itself.
//
//   exportScreenHost(browser, { login_imap: () => fail('Login failed: ...') });
//   await emit(page, 'schedules-updated', null);

import type { Page } from 'playwright-core';
import type { HostAnswer, HostCall, PagesBrowser } from './pages-browser';

export const DESKTOP = '/home/tester/Desktop';
export const IDLE = { current: 0, total: 0, folder: '', is_running: false };

export type Handler = (args: Record<string, unknown>) => HostAnswer | Promise<HostAnswer>;
export const ok = (value: unknown): HostAnswer => [true, JSON.stringify(value)];
export const fail = (text: string): HostAnswer => [false, text];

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
