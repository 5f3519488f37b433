// The sign-in screen and the batch queue in Chromium against the stand-in
// bridge: the form's texts, a refused and an accepted password, Log Out,
// coming back to the step, the queue badge and list, the CSV template and
// import through the dialogs, and the queue table.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { CSV_TEMPLATE } from '../../src/batch/csv';
import { usePagesBrowser, type HostCall } from '../support/pages-browser';

const browser = usePagesBrowser();

const FOLDERS = JSON.stringify([
  { id: 'INBOX', name: 'INBOX', count: 2, delimiter: '/' },
  { id: 'Archive', name: 'Archive', count: 0, delimiter: '/' },
]);
const REFUSED = 'Login failed: NO [AUTHENTICATIONFAILED] Authentication failed.';
const SECRETS = ['s3cret-pass', 'csv-pass-1', 'csv-pass-2'];

const calls = (name: string) => browser.calls.filter((call: HostCall) => call.name === name);

async function start(mode: 'One to One' | 'Batch Backup') {
  const { page, problems } = await browser.open('index.html');
  await page.getByRole('button', { name: new RegExp(mode) }).click();
  return { page, problems };
}

const email = (page: Page) => page.getByLabel('Email Address');
const password = (page: Page) => page.getByLabel('App Password / Password');
const connect = (page: Page) => page.locator('#connect-btn');
const next = (page: Page) => page.getByRole('button', { name: 'Next' });

async function storageValues(page: Page): Promise<string> {
  return page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));
}

describe('source sign-in', () => {
  it('checks the form, shows a refusal, signs in, logs out and comes back signed out', async () => {
    let refuse = true;
    browser.answer = ({ name }) =>
      name === 'login_imap' ? (refuse ? [false, REFUSED] : [true, FOLDERS]) : [true, 'null'];
    const { page, problems } = await start('One to One');

    await page.getByText('Ready to Migrate or Backup Your Email Clients Data?').waitFor();
    await page.getByText('Select a provider on the left to start').waitFor();
    await page.getByRole('button', { name: /Yahoo Mail/ }).click();
    await page.getByRole('heading', { name: 'Connect to Yahoo Mail' }).waitFor();
    expect(await page.getByRole('button', { name: 'Sign in with Yahoo' }).isVisible()).toBe(true);
    expect(await password(page).getAttribute('placeholder')).toBe('\u2022'.repeat(12));

    await connect(page).click();
    expect(await page.getByRole('alert').textContent()).toBe('Please fill in all details.');
    await email(page).fill('ann@yahoo.com');
    await connect(page).click();
    expect(await page.getByRole('alert').textContent()).toBe('Please enter your password.');
    expect(calls('login_imap')).toEqual([]);

    await password(page).fill('s3cret-pass');
    await connect(page).click();
    await page.getByText(REFUSED).waitFor();
    expect(await email(page).inputValue()).toBe('ann@yahoo.com');
    expect(await password(page).inputValue()).toBe('s3cret-pass');
    expect(await connect(page).textContent()).toBe('Connect Account');
    expect(await connect(page).isEnabled()).toBe(true);

    refuse = false;
    await connect(page).click();
    await page.getByText('Connection Established!').waitFor();
    expect(await page.getByTestId('signed-in-email').textContent()).toBe('ann@yahoo.com');
    expect(await page.getByTestId('signed-in-server').textContent()).toBe('imap.mail.yahoo.com');
    expect(await page.getByTestId('signed-in-security').textContent()).toBe('SSL/TLS Secured');
    expect(await next(page).isEnabled()).toBe(true);

    await page.getByRole('button', { name: 'Log Out' }).click();
    expect(await email(page).inputValue()).toBe('ann@yahoo.com');
    expect(await password(page).inputValue()).toBe('s3cret-pass');
    expect(await next(page).isEnabled()).toBe(false);

    await connect(page).click();
    await page.getByText('Connection Established!').waitFor();
    await next(page).click();
    await page.locator('[data-screen="FolderPreview"]').waitFor();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('button', { name: /Yahoo Mail/ }).click();
    expect(await email(page).inputValue()).toBe('ann@yahoo.com');
    expect(await password(page).inputValue()).toBe('');
    expect(await next(page).isEnabled()).toBe(false);

    // This build has no Yahoo client: the browser sign-in says so and opens nothing.
    await page.getByRole('button', { name: 'Sign in with Yahoo' }).click();
    expect(await page.getByRole('alert').textContent()).toBe('Browser sign-in for Yahoo is not set up in this build.');
    expect(calls('opener.open').filter((c) => !String(c.args.url).includes('welcome'))).toEqual([]);

    const stored = await storageValues(page);
    for (const secret of SECRETS) expect(stored).not.toContain(secret);
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('batch mode', () => {
  const csv = [
    'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID(gmail/office365/imap)',
    'g@gmail.example,csv-pass-1,imap.gmail.com,993,SSL,gmail',
    'z@zoho.example,"csv,pass-2",imap.zoho.eu,143,none,ZOHO',
    'bad@corp.example,csv-pass-1,imap.corp.example,notaport,ssl',
    'x@corp.example,csv-pass-1,imap.corp.example',
    'no-at-sign,csv-pass-1,imap.corp.example,993,maybe',
    '',
  ].join('\r\n');

  it('saves the template, imports a file, queues a sign-in, and manages the queue', async () => {
    let savePath: string | null = null;
    browser.answer = ({ name }) => {
      switch (name) {
        case 'dialog.save':
          return [true, JSON.stringify(savePath)];
        case 'dialog.open':
          return [true, '"/home/u/accounts.csv"'];
        case 'fs.readFile':
          return [true, JSON.stringify(Buffer.from(csv).toString('base64'))];
        case 'login_imap':
          return [true, FOLDERS];
        default:
          return [true, 'null'];
      }
    };
    const { page, problems } = await start('Batch Backup');
    await page.getByText('Add accounts to your queue to continue').waitFor();
    expect(await page.getByTestId('queued-accounts').count()).toBe(0);

    // Template: cancelled, then saved.
    await page.getByRole('button', { name: 'Template' }).click();
    await expect.poll(() => calls('dialog.save').length).toBe(1);
    expect(calls('dialog.save')[0].args).toEqual({
      defaultPath: 'Vantorel_Batch_Import_Template.csv',
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    savePath = '/home/u/template.csv';
    await page.getByTitle('Download CSV Template').click();
    await expect.poll(() => calls('dialog.message').length).toBe(1);
    expect(calls('fs.writeFile')).toHaveLength(1);
    expect(calls('fs.writeFile')[0].args.path).toBe('/home/u/template.csv');
    expect(Buffer.from(String(calls('fs.writeFile')[0].args.data), 'base64').toString('utf8')).toBe(CSV_TEMPLATE);
    expect(calls('dialog.message')[0].args).toEqual({
      text: 'The CSV template has been successfully saved to:\n\n/home/u/template.csv',
      title: 'Template Downloaded',
      kind: 'info',
    });

    // Import: three good rows queued, the two bad ones reported once with
    // their lines and reasons, and nothing of them queued.
    await page.getByTitle('Bulk Import CSV').click();
    await page.getByTestId('queue-badge').waitFor();
    expect(await page.getByTestId('queue-badge').textContent()).toBe('3');
    await expect.poll(() => calls('dialog.message').length).toBe(2);
    expect(calls('dialog.message')[1].args).toEqual({
      title: 'Some Rows Not Imported',
      kind: 'warning',
      text:
        '2 rows of the file were not imported:\n\n' +
        'Line 4: the port "notaport" is not a number from 1 to 65535.\n' +
        'Line 6: the e-mail address "no-at-sign" is not valid; the security "maybe" is not SSL, TLS, STARTTLS, NONE or PLAIN.\n\n' +
        'The other 3 rows were imported.',
    });
    // Imported rows have not signed in: no check mark, no "Authenticated".
    await page.getByRole('button', { name: /Queued Accounts/ }).click();
    const list = page.getByRole('list', { name: 'Queued Accounts' });
    await list.getByText('Queued Accounts (3)').waitFor();
    expect(await list.getByRole('listitem').allInnerTexts()).toEqual([
      'g@gmail.example\n\nimap.gmail.com:993 \u00b7 Not signed in yet',
      'z@zoho.example\n\nimap.zoho.eu:143 \u00b7 Not signed in yet',
      'x@corp.example\n\nimap.corp.example:993 \u00b7 Not signed in yet',
    ]);
    expect(await list.getByLabel('Signed in', { exact: true }).count()).toBe(0);
    await page.getByRole('button', { name: /Queued Accounts/ }).click();

    // A sign-in joins the queue; the same address again does not.
    await page.getByRole('button', { name: /Yahoo Mail/ }).click();
    await email(page).fill('ann@yahoo.com');
    await password(page).fill('s3cret-pass');
    await connect(page).click();
    await page.getByText('Connection Established!').waitFor();
    await expect.poll(() => page.getByTestId('queue-badge').textContent()).toBe('4');
    await page.getByRole('button', { name: /Add Another Account/ }).click();
    await page.getByText('Add accounts to your queue to continue').waitFor();

    await next(page).click();
    await page.getByText('Batch Queue Management').waitFor();
    expect(await page.getByTestId('status').textContent()).toBe('Total Accounts: 4');
    const rows = page.locator('tbody tr');
    expect(await rows.count()).toBe(4);
    expect(await page.getByTestId('queue-count').textContent()).toBe('4');
    // A provider without an image of its own shows the IMAP one.
    await expect
      .poll(() => rows.nth(1).locator('img').evaluate((img: HTMLImageElement) => [img.complete, img.naturalWidth > 0, img.getAttribute('src')]))
      .toEqual([true, true, 'imap.svg']);
    expect(await rows.nth(0).locator('img').getAttribute('src')).toBe('gmail.svg');
    expect(await rows.nth(1).textContent()).toContain('Unsecured');
    expect(await rows.nth(0).textContent()).toContain('SSL Secured');

    await page.getByRole('button', { name: 'Remove z@zoho.example' }).click();
    expect(await page.locator('tbody tr td:nth-child(2)').allInnerTexts()).toEqual([
      'g@gmail.example\n\nNot signed in yet',
      'x@corp.example\n\nNot signed in yet',
      'ann@yahoo.com',
    ]);
    expect(await page.getByTestId('status').textContent()).toBe('Total Accounts: 3');

    await page.getByRole('button', { name: 'Clear All' }).click();
    await page.getByText('No Accounts Added Yet').waitFor();
    expect(await next(page).isEnabled()).toBe(false);
    await page.getByRole('button', { name: 'Go to Authentication' }).click();
    await page.locator('[data-screen="SourceSignIn"]').waitFor();

    const stored = await storageValues(page);
    for (const secret of [...SECRETS, 'csv,pass-2']) expect(stored).not.toContain(secret);
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('a large import', () => {
  const COUNT = 100_000;
  const file = [
    'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID',
    ...Array.from({ length: COUNT }, (_, k) => `user${k}@corp.example,pw-${k},imap.corp.example,993,SSL,imap`),
    '',
  ].join('\n');

  it('queues 100,000 rows and draws only the rows in view, in the list and in the table', async () => {
    browser.answer = ({ name }) => {
      switch (name) {
        case 'dialog.open':
          return [true, '"/home/u/big.csv"'];
        case 'fs.readFile':
          return [true, JSON.stringify(Buffer.from(file).toString('base64'))];
        default:
          return [true, 'null'];
      }
    };
    const { page, problems } = await start('Batch Backup');
    await page.getByTitle('Bulk Import CSV').click();
    await expect.poll(() => page.getByTestId('queue-badge').textContent(), { timeout: 30000 }).toBe(String(COUNT));
    expect(calls('dialog.message')).toEqual([]);

    await page.getByRole('button', { name: /Queued Accounts/ }).click();
    const list = page.getByRole('list', { name: 'Queued Accounts' });
    expect(await list.getByRole('listitem').count()).toBeLessThan(40);
    await list.locator('.overflow-y-auto').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await list.getByText(`user${COUNT - 1}@corp.example`).waitFor();
    await page.getByRole('button', { name: /Queued Accounts/ }).click();

    await next(page).click();
    await page.getByText('Batch Queue Management').waitFor();
    expect(await page.getByTestId('queue-count').textContent()).toBe(String(COUNT));
    const rows = page.getByTestId('queue-row');
    expect(await rows.count()).toBeLessThan(60);
    expect(await rows.first().getAttribute('data-index')).toBe('0');
    // The table is as tall as all its rows: the scroll bar tells the truth.
    await page.getByTestId('queue-list').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.getByText(`user${COUNT - 1}@corp.example`).waitFor();
    expect(await rows.count()).toBeLessThan(60);
    expect(await rows.last().getAttribute('data-index')).toBe(String(COUNT - 1));
    // Removing the last row from down there leaves the one before it last.
    await page.getByRole('button', { name: `Remove user${COUNT - 1}@corp.example` }).click();
    await expect.poll(() => page.getByTestId('queue-count').textContent()).toBe(String(COUNT - 1));
    await page.getByText(`user${COUNT - 2}@corp.example`).waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('imported accounts in the folder step', () => {
  const file = [
    'Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID',
    'cat@corp.example,cat-pw,imap.corp.example,993,SSL,imap',
    'dan@corp.example,wrong-pw,imap.corp.example,993,SSL,imap',
    'eli@corp.example,eli-pw,imap.corp.example,993,SSL,imap',
    '',
  ].join('\n');

  it('lists each account’s folders with its own credentials, shows a refusal once, and says when the whole account goes', async () => {
    let listCat: (answer: [boolean, string]) => void = () => {};
    browser.answer = ({ name, args }) => {
      switch (name) {
        case 'dialog.open':
          return [true, '"/home/u/two.csv"'];
        case 'fs.readFile':
          return [true, JSON.stringify(Buffer.from(file).toString('base64'))];
        case 'login_imap':
          if (args.user === 'eli@corp.example') return [true, '[]'];
          return args.user === 'cat@corp.example' ? new Promise((resolve) => (listCat = resolve)) : [false, REFUSED];
        case 'fetch_emails':
          return [true, '[]'];
        case 'path.desktopDir':
          return [true, '"/home/u/Desktop"'];
        case 'path.join':
          return [true, JSON.stringify((args.parts as string[]).join('/'))];
        case 'get_current_progress':
          return [true, JSON.stringify({ current: 0, total: 0, folder: '', is_running: false })];
        default:
          return [true, 'null'];
      }
    };
    const { page, problems } = await start('Batch Backup');
    await page.getByTitle('Bulk Import CSV').click();
    await page.getByTestId('queue-badge').waitFor();
    await next(page).click();
    await page.getByText('Batch Queue Management').waitFor();
    await next(page).click();
    await page.locator('[data-screen="FolderPreview"]').waitFor();

    // Signing in: the spinner, and no message asked for yet.
    await page.getByText('Loading folders...').waitFor();
    await expect.poll(() => calls('login_imap').length).toBe(1);
    expect(calls('login_imap')[0].args).toEqual({
      server: 'imap.corp.example',
      port: 993,
      user: 'cat@corp.example',
      pass: 'cat-pw',
      useSsl: true,
    });
    expect(calls('fetch_emails')).toEqual([]);
    // Nothing is ticked, yet the queue can go on: every folder will be processed.
    expect(await next(page).isEnabled()).toBe(true);

    listCat([true, FOLDERS]);
    await page.getByRole('checkbox', { name: /Archive/ }).waitFor();
    expect(await page.getByTestId('selected-badge').textContent()).toBe('Whole account');
    await expect.poll(() => calls('fetch_emails').map((c) => [c.args.user, c.args.folder])).toEqual([['cat@corp.example', 'INBOX']]);

    await page.getByRole('checkbox', { name: /Archive/ }).click();
    expect(await page.getByTestId('selected-badge').textContent()).toBe('1 Selected');
    await page.getByTestId('account-picker').click();
    expect(await page.getByRole('option').allInnerTexts()).toEqual([
      'cat@corp.example\n1 selected',
      'dan@corp.example\nWhole account',
      'eli@corp.example\nWhole account',
    ]);

    // A refused sign-in: the host's text once, no spinner, no message list request.
    await page.getByRole('option', { name: /dan@corp.example/ }).click();
    await page.getByTestId('folder-error').waitFor();
    expect(await page.getByText(REFUSED).count()).toBe(1);
    expect(await page.getByText('Loading folders...').count()).toBe(0);
    expect(calls('fetch_emails').map((c) => c.args.user)).not.toContain('dan@corp.example');
    await page.getByTestId('account-picker').click();
    expect(await page.getByRole('option').allInnerTexts()).toEqual([
      'cat@corp.example\n1 selected',
      'dan@corp.example\nSign-in failed',
      'eli@corp.example\nWhole account',
    ]);
    await page.getByTestId('account-picker').click();

    // Try Again asks the host once more.
    await page.getByRole('button', { name: 'Try Again' }).click();
    await expect.poll(() => calls('login_imap').length).toBe(3);
    await page.getByTestId('folder-error').waitFor();

    // An account without folders says so, and goes whole.
    await page.getByTestId('account-picker').click();
    await page.getByRole('option', { name: /eli@corp.example/ }).click();
    await page.getByText('This account has no folders.').waitFor();
    expect(await page.getByTestId('selected-badge').textContent()).toBe('Whole account');
    expect(await page.getByText('Loading folders...').count()).toBe(0);

    // Coming back to the step keeps the listed folders and their ticks.
    await next(page).click();
    await page.getByRole('button', { name: 'Execute Backup' }).waitFor();
    await page.getByRole('button', { name: 'Back', exact: true }).click();
    await page.getByText('Batch Queue Management').waitFor();
    await next(page).click();
    await page.locator('[data-screen="FolderPreview"]').waitFor();
    expect(await page.getByTestId('selected-badge').textContent()).toBe('1 Selected');
    expect(calls('login_imap')).toHaveLength(4);
    expect(problems).toEqual([]);
    await page.close();
  });
});
