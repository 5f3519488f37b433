// The shell and its dialogs in Chromium against the stand-in bridge.

import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { usePagesBrowser } from '../support/pages-browser';

const browser = usePagesBrowser();

async function openShell(viewport?: { width: number; height: number }) {
  const opened = await browser.open('index.html', viewport);
  await opened.page.getByRole('dialog', { name: 'Select Backup Mode' }).waitFor();
  return opened;
}

async function chooseMode(page: Page, mode: 'One to One' | 'Batch Backup') {
  await page.getByRole('button', { name: new RegExp(mode) }).click();
  await page.getByRole('dialog', { name: 'Select Backup Mode' }).waitFor({ state: 'detached' });
}

const invoked = (name: string) => browser.calls.filter((c) => c.kind === 'invoke' && c.name === name);

describe('mode dialog', () => {
  it('cannot be dismissed except by a choice', async () => {
    const { page, problems } = await openShell();
    const dialog = page.getByRole('dialog', { name: 'Select Backup Mode' });
    await expect.poll(() => page.getByTestId('status').textContent()).toBe('Select source to begin');

    // Beside the panel, Escape, and the title bar's buttons underneath.
    await page.mouse.click(20, 300);
    await page.keyboard.press('Escape');
    await page.mouse.click(980, 24);
    expect(await dialog.isVisible()).toBe(true);
    expect(invoked('exit_app')).toEqual([]);

    await chooseMode(page, 'Batch Backup');
    expect(await page.getByTestId('status').textContent()).toBe('Add accounts to batch queue');
    expect(await page.getByRole('button', { name: 'Next' }).isDisabled()).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  });
});

// Where the keyboard's focus is: inside `dialog`, or on `opener`.
const focusIn = (dialog: Locator) => dialog.evaluate((el) => el.contains(document.activeElement));
const hasFocus = (element: Locator) => element.evaluate((el) => el === document.activeElement);

async function tabAround(page: Page, dialog: Locator) {
  for (const shift of [false, true]) {
    for (let step = 0; step < 25; step += 1) {
      await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
      expect(await focusIn(dialog), `${shift ? 'Shift+Tab' : 'Tab'} ${step + 1}`).toBe(true);
    }
  }
}

describe('dialogs from the keyboard', () => {
  it.each([
    ['Info', 'About Vantorel'],
    ['Help', 'Technical Documentation'],
    ['Close', 'Confirm Exit'],
  ])('the title bar\'s %s opens %s: focus inside, Tab kept inside, Escape closes, focus back', async (opener, name) => {
    const { page, problems } = await openShell();
    await chooseMode(page, 'One to One');
    const button = page.getByRole('button', { name: opener, exact: true }).first();
    await button.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name });
    await dialog.waitFor();
    expect(await focusIn(dialog)).toBe(true);
    await tabAround(page, dialog);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await hasFocus(button)).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('the mode choice takes the focus and keeps it', async () => {
    const { page } = await openShell();
    const dialog = page.getByRole('dialog', { name: 'Select Backup Mode' });
    expect(await focusIn(dialog)).toBe(true);
    await tabAround(page, dialog);
    await page.close();
  });
});

describe('title bar and footer', () => {
  it('keeps the theme across a reload and opens the logs', async () => {
    const { page, problems } = await openShell();
    const dark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
    const startedDark = await dark();
    await chooseMode(page, 'One to One');

    await page.getByTitle('Toggle Theme').click();
    expect(await dark()).toBe(!startedDark);
    await page.reload();
    await page.getByRole('dialog', { name: 'Select Backup Mode' }).waitFor();
    expect(await dark()).toBe(!startedDark);
    // The frame follows the tokens of the theme.
    const background = await page.locator('.screen-container').evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(background).toBe(startedDark ? 'rgb(248, 250, 252)' : 'rgb(11, 17, 32)');

    await chooseMode(page, 'One to One');
    await page.getByRole('button', { name: 'Logs' }).click();
    await expect.poll(() => invoked('open_log_folder')).toEqual([{ kind: 'invoke', name: 'open_log_folder', args: {} }]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('a failing log folder stays quiet to the user', async () => {
    browser.answer = ({ name }) => (name === 'open_log_folder' ? [false, 'No such file or directory'] : [true, 'null']);
    const { page, problems } = await openShell();
    await chooseMode(page, 'One to One');
    await page.getByRole('button', { name: 'Logs' }).click();
    await expect.poll(() => problems.some((p) => p.includes('No such file or directory'))).toBe(true);
    expect(await page.getByRole('dialog').count()).toBe(0);
    await page.close();
  });
});

describe('exit dialog', () => {
  it('cancels on the backdrop and the x, minimizes to the tray, and exits', async () => {
    browser.answer = ({ name }) => [true, name === 'has_tray' ? 'true' : 'null'];
    const { page } = await openShell();
    await chooseMode(page, 'One to One');
    const dialog = page.getByRole('dialog', { name: 'Confirm Exit' });
    const close = () => page.getByRole('button', { name: 'Close', exact: true }).first().click();

    await close();
    await dialog.getByText(/Are you sure you want to exit\?/).click();
    expect(await dialog.isVisible()).toBe(true);
    await page.mouse.click(10, 680);
    await dialog.waitFor({ state: 'detached' });

    await close();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });

    await close();
    await dialog.getByRole('button', { name: 'Minimize to Tray' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => invoked('minimize_to_tray').length).toBe(1);

    await close();
    await dialog.getByRole('button', { name: 'Exit Application' }).click();
    await expect.poll(() => invoked('exit_app').length).toBe(1);
    expect(invoked('minimize_to_tray').length).toBe(1);
    await page.close();
  });
});

describe('help and About', () => {
  it('the help dialog keeps its chapter across closing and reopening', async () => {
    const { page, problems } = await openShell();
    await chooseMode(page, 'One to One');
    const help = page.getByRole('dialog', { name: 'Technical Documentation' });

    await page.getByTitle('Help').click();
    expect(await help.getByRole('button', { name: '1. Backup Modes' }).getAttribute('aria-current')).toBe('true');
    expect(await help.getByRole('heading', { level: 3 }).textContent()).toBe('Backup for a Single Account (One-to-One)');
    expect(await help.boundingBox()).toMatchObject({ height: 550 });

    await help.getByRole('button', { name: '5. Formats' }).click();
    expect(await help.getByRole('heading', { level: 3 }).textContent()).toBe('Export & Migration Options');
    await help.getByRole('heading', { level: 3 }).click();
    expect(await help.isVisible()).toBe(true);
    await page.mouse.click(10, 680);
    await help.waitFor({ state: 'detached' });

    await page.getByTitle('Help').click();
    expect(await help.getByRole('heading', { level: 3 }).textContent()).toBe('Export & Migration Options');

    await help.getByRole('button', { name: 'Technical Support' }).click();
    await expect.poll(() => browser.calls.filter((c) => c.name === 'opener.open').map((c) => c.args.url)).toContain(
      'mailto:help@vantorel.com',
    );
    await help.getByRole('button', { name: 'Close' }).click();
    await help.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('About keeps its two columns side by side at 1000 px and opens links outside the page', async () => {
    const { page, problems } = await openShell({ width: 1000, height: 700 });
    await chooseMode(page, 'One to One');
    await page.getByTitle('Info').click();
    const about = page.getByRole('dialog', { name: 'About Vantorel' });

    const product = await about.getByText('Product', { exact: true }).boundingBox();
    const support = await about.getByText('Support', { exact: true }).boundingBox();
    const blog = await about.getByText('Blog', { exact: true }).boundingBox();
    const website = await about.getByText('Website', { exact: true }).boundingBox();
    expect(support!.y).toBeCloseTo(product!.y, 0);
    expect(support!.x).toBeGreaterThan(product!.x + 200);
    expect(website!.y).toBeCloseTo(blog!.y, 0);
    expect(website!.x).toBeCloseTo(support!.x, 0);

    const url = page.url();
    const pages = browser.context.pages().length;
    await about.getByRole('link', { name: 'https://www.vantorel.com/blog/' }).click();
    await expect.poll(() => browser.calls.filter((c) => c.name === 'opener.open').map((c) => c.args.url)).toContain(
      'https://www.vantorel.com/blog/',
    );
    expect(page.url()).toBe(url);
    expect(browser.context.pages()).toHaveLength(pages);

    await about.getByRole('button', { name: 'OK' }).click();
    await about.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('theme styles', () => {
  it('switches every token with the class dark, keeps text unselectable outside fields', async () => {
    const { page } = await openShell();
    await chooseMode(page, 'One to One');
    const tokens = (dark: boolean) =>
      page.evaluate((on) => {
        document.documentElement.classList.toggle('dark', on);
        const style = getComputedStyle(document.documentElement);
        return ['--brand-primary', '--brand-accent', '--brand-bg', '--brand-ghost-bg', '--header-bg', '--input-bg'].map(
          (name) => style.getPropertyValue(name).trim(),
        );
      }, dark);
    expect(await tokens(false)).toEqual(['#020617', '#2563eb', '#f8fafc', '#f8fafc', '#ffffff', '#ffffff']);
    expect(await tokens(true)).toEqual(['#f8fafc', '#3b82f6', '#0b1120', '#1e293b66', '#0f172a', '#1e293b']);

    const styles = await page.evaluate(() => {
      const field = document.createElement('input');
      field.type = 'text';
      document.querySelector('main')!.append(field);
      const of = (el: Element) => getComputedStyle(el);
      const frame = document.querySelector('.screen-container')!;
      const next = document.querySelector<HTMLButtonElement>('footer button.primary')!;
      return {
        body: of(document.body).userSelect,
        field: of(field).userSelect,
        bodyBackground: of(document.body).backgroundColor,
        frameRadius: of(frame).borderTopLeftRadius,
        header: of(document.querySelector('.header')!).height,
        footer: of(document.querySelector('.footer')!).height,
        nextDisabled: next.disabled,
        nextOpacity: of(next).opacity,
      };
    });
    expect(styles).toEqual({
      body: 'none',
      field: 'text',
      bodyBackground: 'rgba(0, 0, 0, 0)',
      frameRadius: '8px',
      header: '48px',
      footer: '48px',
      nextDisabled: true,
      nextOpacity: '0.5',
    });
    await page.close();
  });
});
