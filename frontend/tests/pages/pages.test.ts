// The built pages in Debian's Chromium, served from loopback, with a stand-in
// of the host's bridge injected into every page before its scripts run.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { MAIN_PAGE_POLICY, SPLASH_PAGE_POLICY } from '../../csp';
import type { PageServices } from '../../src/services/pageServices';
import type { FakeHostController } from '../support/fake-host.js';
import { usePagesBrowser } from '../support/pages-browser';

type PageWindow = Window & { __VANTOREL__?: PageServices; __fakeHost: FakeHostController };

const browser = usePagesBrowser();
const open = browser.open;

const policyOf = (page: Page) =>
  page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');

describe('splash page', () => {
  it('shows the splash image fitted to the window, fading in, without scripts', async () => {
    const { page, problems } = await open('splash.html', { width: 410, height: 230 });

    expect(await page.title()).toBe('Splash Screen');
    expect(await page.locator('script').count()).toBe(0);
    expect(await policyOf(page)).toBe(SPLASH_PAGE_POLICY);

    const image = page.locator('.splash-container img');
    await page.waitForFunction(() => {
      const img = document.querySelector<HTMLImageElement>('.splash-container img');
      return img !== null && img.complete && img.naturalWidth > 0;
    });
    expect(await image.getAttribute('alt')).toBe('Splash Screen');
    expect(await image.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight])).toEqual([480, 269]);
    const container = page.locator('.splash-container');
    expect(await container.evaluate((el) => getComputedStyle(el).animationName)).toBe('fadeIn');
    expect(await container.evaluate((el) => getComputedStyle(el).animationDuration)).toBe('0.8s');
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('.splash-container')!).opacity === '1',
    );
    // Fully grown, the image is scaled down whole to the window's width.
    const box = await image.boundingBox();
    expect(box).not.toBeNull();
    expect(box!.width).toBeCloseTo(410, 0);
    expect(box!.height).toBeLessThanOrEqual(230);

    // The drawing itself renders: its centre is opaque.
    const centreAlpha = await image.evaluate((img: HTMLImageElement) => {
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context2d = canvas.getContext('2d')!;
      context2d.drawImage(img, 0, 0);
      return context2d.getImageData(canvas.width / 2, canvas.height / 2, 1, 1).data[3];
    });
    expect(centreAlpha).toBe(255);

    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('main page', () => {
  it('mounts the root with its style sheet and logo under its policy', async () => {
    const { page, problems } = await open('index.html');

    expect(await page.title()).toBe('Vantorel-Orrivel');
    expect(await policyOf(page)).toBe(MAIN_PAGE_POLICY);
    const name = page.getByTestId('product-name');
    await name.waitFor();
    expect(await name.textContent()).toBe('VantorelOrrivel');
    expect(await name.evaluate((el) => getComputedStyle(el).fontWeight)).toBe('700');
    await page.waitForFunction(() => {
      const img = document.querySelector<HTMLImageElement>('img[src="logo.png"]');
      return img !== null && img.complete && img.naturalWidth === 499 && img.naturalHeight === 500;
    });
    expect(await page.evaluate(() => typeof (window as unknown as PageWindow).__VANTOREL__?.invoke)).toBe('function');

    expect(problems).toEqual([]);
    await page.close();
  });

  it('round-trips commands, page services and host events over the bridge', async () => {
    browser.answer = ({ kind, name }) => {
      if (kind === 'invoke' && name === 'get_current_progress') {
        return [true, '{"current":3,"total":10,"folder":"INBOX","is_running":true}'];
      }
      if (kind === 'invoke' && name === 'login_imap') {
        return [false, 'Login failed: NO [AUTHENTICATIONFAILED] Invalid "credentials"'];
      }
      return [true, 'null'];
    };
    const { page, problems } = await open('index.html');
    // The page's own start-up calls come first.
    await expect.poll(() => browser.calls.some((call) => call.name === 'log')).toBe(true);
    browser.calls.length = 0;

    const result = await page.evaluate(async () => {
      const services = (window as unknown as PageWindow).__VANTOREL__!;
      const host = (window as unknown as PageWindow).__fakeHost;
      const progress = await services.invoke('get_current_progress');
      const failure = await services.invoke('login_imap', { server: 'imap.example.org', port: 993 }).then(
        () => 'answered',
        (error: Error) => error.message,
      );
      await services.log.info('Bridge checked.');

      const events: unknown[] = [];
      const all = new Promise<void>((done) => {
        void services.listen('migration-progress', (payload) => events.push(payload));
        void services.onOpenUrl((urls) => {
          events.push(urls);
          done();
        });
      });
      // The subscriptions are in place once a round trip has gone through.
      await services.invoke('get_current_progress');
      host.emit('migration-progress', '{"current":4,"total":10,"folder":"INBOX","is_running":true}');
      host.emit('deep-link://new-url', '["vantorel-orrivel://auth?code=c0de"]');
      await all;
      return { progress, failure, events };
    });

    expect(result).toEqual({
      progress: { current: 3, total: 10, folder: 'INBOX', is_running: true },
      failure: 'Login failed: NO [AUTHENTICATIONFAILED] Invalid "credentials"',
      events: [
        { current: 4, total: 10, folder: 'INBOX', is_running: true },
        ['vantorel-orrivel://auth?code=c0de'],
      ],
    });
    expect(browser.calls.slice(0, 3)).toEqual([
      { kind: 'invoke', name: 'get_current_progress', args: {} },
      { kind: 'invoke', name: 'login_imap', args: { server: 'imap.example.org', port: 993 } },
      {
        kind: 'service',
        name: 'log',
        args: { level: 3, message: 'Bridge checked.', location: expect.any(String) },
      },
    ]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('refuses a script that is not one of its own files', async () => {
    const { page } = await open('index.html');
    await page.getByTestId('product-name').waitFor();
    const outcome = await page.evaluate(
      () =>
        new Promise<{ ran: boolean; directive: string }>((done) => {
          document.addEventListener('securitypolicyviolation', (event) =>
            done({ ran: 'inlineRan' in window, directive: event.effectiveDirective }),
          );
          const script = document.createElement('script');
          script.textContent = 'window.inlineRan = true;';
          document.body.append(script);
        }),
    );
    expect(outcome).toEqual({ ran: false, directive: 'script-src-elem' });
    await page.close();
  });
});
