// The export screen in Chromium against the stand-in bridge: formats,
// options and output path; the migration targets' sign-in with the host's
// answers; Thunderbird detection; the destination presets; the server
// directory; and the lock while the host reports a running job.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DESKTOP, emit, exportScreenHost, fail, ok, useExportScreen, type Handler } from '../support/export-screen';
import type { HostAnswer } from '../support/pages-browser';

const { browser, openScreen } = useExportScreen();
const STATES_KEY = 'migration_provider_states';
const host = (handlers: Record<string, Handler> = {}) => exportScreenHost(browser, handlers);

const logLines = () => browser.calls.filter((call) => call.name === 'log').map((call) => call.args.message);
const callsOf = (name: string) => browser.calls.filter((call) => call.name === name);
const stored = (page: Page) => page.evaluate((key) => localStorage.getItem(key), STATES_KEY);

async function migrationTab(page: Page, target?: string) {
  await page.getByRole('tab', { name: 'Migrate to Email Client' }).click();
  if (target) {
    await page.locator(`[data-target="${target}"]`).click();
  }
}

const signIn = (page: Page) => page.getByRole('button', { name: /Connect Account|Connecting/ });

describe('export tab', () => {
  it('offers the written formats, searches the grid and fills the output path from the Desktop', async () => {
    host();
    const { page, problems } = await openScreen();
    const grid = page.getByTestId('format-grid');
    const path = page.getByLabel('Output Path');
    await expect.poll(() => path.inputValue()).toBe(`${DESKTOP}/Vantorel_Backup`);
    expect(await path.getAttribute('placeholder')).toBe('C:\\Users\\Downloads\\Vantorel_Backup');

    // This build's converter writes no pst: the first written format is chosen, pst is disabled.
    expect(await grid.getByRole('radio', { checked: true }).getAttribute('data-format')).toBe('eml');
    const pst = grid.locator('[data-format="pst"]');
    expect(await pst.isDisabled()).toBe(true);
    expect(await pst.textContent()).toContain('Not available in this build');
    expect(await grid.locator('[data-format="mbox"]').isDisabled()).toBe(false);
    expect(await grid.getByRole('radio').count()).toBe(16);

    const search = page.getByLabel('Search formats');
    await search.fill('email');
    expect(await grid.getByRole('radio').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-format')))).toEqual(['eml', 'emlx']);
    await search.fill('xyz');
    expect(await grid.getByRole('radio').count()).toBe(0);
    await page.getByRole('button', { name: 'Clear search' }).click();
    expect(await grid.getByRole('radio').count()).toBe(16);
    expect(await grid.getByRole('radio', { checked: true }).getAttribute('data-format')).toBe('eml');

    // "Save in Single File" follows the format; a hidden option keeps its value.
    const single = page.getByLabel('Save in Single File');
    expect(await single.count()).toBe(0);
    await grid.locator('[data-format="html"]').click();
    await single.check();
    await grid.locator('[data-format="mbox"]').click();
    expect(await single.count()).toBe(0);
    expect(await page.getByLabel('Split PST/MBOX Size').count()).toBe(1);
    await page.getByLabel('Split PST/MBOX Size').check();
    expect(await page.getByLabel('Split size').inputValue()).toBe('500');

    await expect.poll(logLines).toEqual([
      'Format chosen for export: eml',
      'Format chosen for export: html',
      'Format chosen for export: mbox',
    ]);
    expect(callsOf('get_current_progress')).toHaveLength(1);
    expect(problems).toEqual([]);
  });

  it('takes a picked folder, keeps the path when the picker is cancelled, and types dates', async () => {
    let picked: string | null = '/srv/backups';
    host({ 'dialog.open': () => ok(picked) });
    const { page } = await openScreen();
    const path = page.getByLabel('Output Path');
    await expect.poll(() => path.inputValue()).toBe(`${DESKTOP}/Vantorel_Backup`);
    await page.getByRole('button', { name: 'Browse' }).click();
    await expect.poll(() => path.inputValue()).toBe('/srv/backups');
    expect(callsOf('dialog.open')[0].args).toMatchObject({ directory: true, multiple: false });
    picked = null;
    await page.getByRole('button', { name: 'Browse' }).click();
    await expect.poll(() => callsOf('dialog.open').length).toBe(2);
    expect(await path.inputValue()).toBe('/srv/backups');

    const from = page.locator('#date-from');
    expect(await from.isDisabled()).toBe(true);
    await page.getByLabel('Date Selection').check();
    await from.pressSequentially('12312024');
    expect(await from.inputValue()).toBe('12/31/2024');
    await from.pressSequentially('5');
    expect(await from.inputValue()).toBe('12/31/2024');
    const to = page.locator('#date-to');
    await to.pressSequentially('1524');
    await to.blur();
    expect(await to.inputValue()).toBe('15/24');
  });

  it('keeps the placeholder and skips the progress read when the Desktop is unknown', async () => {
    host({ 'path.desktopDir': () => fail('No Desktop folder') });
    const { page, problems } = await openScreen();
    await expect.poll(() => problems.some((p) => p.startsWith('Failed to initialize desktop path or progress:'))).toBe(true);
    expect(await page.getByLabel('Output Path').inputValue()).toBe('');
    expect(callsOf('get_current_progress')).toHaveLength(0);
  });
});

describe('migration target sign-in', () => {
  it('refuses incomplete forms with the screen texts and sends nothing', async () => {
    host();
    const { page } = await openScreen();
    await migrationTab(page, 'imap');
    await page.locator('#target-email').fill('me@example.org');
    await signIn(page).click();
    expect(await page.getByRole('alert').textContent()).toBe('Please enter your email and password.');
    expect(await signIn(page).isEnabled()).toBe(true);

    await page.locator('[data-target="office365"]').click();
    // Changing the target clears the error.
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(await page.locator('#target-password').count()).toBe(0);
    await page.locator('#target-email').fill('admin@contoso.example');
    await page.locator('#target-tenant').fill('tenant-1');
    await page.locator('#target-client-id').fill('client-1');
    await signIn(page).click();
    expect(await page.getByRole('alert').textContent()).toBe('Please fill in all OAuth details (Tenant ID, Client ID, Client Secret).');
    expect(callsOf('login_imap')).toHaveLength(0);
    await expect.poll(logLines).toContain('Authenticating target email client: office365');
  });

  it('signs in to Office 365 with its client fields and no password, and stores no secret', async () => {
    host();
    const { page } = await openScreen();
    await migrationTab(page, 'office365');
    await page.locator('#target-email').fill('admin@contoso.example');
    await page.locator('#target-tenant').fill('tenant-1');
    await page.locator('#target-client-id').fill('client-1');
    await page.locator('#target-client-secret').fill('secret-value-1');
    await signIn(page).click();
    await page.getByTestId('signed-in-line').waitFor();
    expect(await page.getByTestId('signed-in-line').textContent()).toContain('Authenticated as admin@contoso.example');
    expect(callsOf('login_imap')[0].args).toEqual({
      server: 'outlook.office365.com',
      port: 993,
      user: 'admin@contoso.example',
      pass: '',
      useSsl: true,
      tenantId: 'tenant-1',
      clientId: 'client-1',
      clientSecret: 'secret-value-1',
    });
    const text = (await stored(page))!;
    expect(JSON.parse(text).office365).toMatchObject({ email: 'admin@contoso.example', tenantId: 'tenant-1', clientId: 'client-1' });
    expect(text).not.toContain('secret-value-1');
    expect(text).not.toMatch(/password|clientSecret|resultData/);
  });

  it("shows the host's refusal, then signs in, logs out to a filled form and signs in again", async () => {
    let refuse = true;
    host({ login_imap: () => (refuse ? fail('Login failed: NO [AUTHENTICATIONFAILED] Authentication failed.') : ok([])) });
    const { page } = await openScreen();
    await migrationTab(page, 'imap');
    await page.locator('#target-email').fill('me@example.org');
    await page.locator('#target-password').fill(' pass word ');
    await page.locator('#target-server').fill('mail.example.org');
    await page.locator('#target-port').fill('1143x');
    await page.getByLabel('Use SSL / TLS').uncheck();
    await signIn(page).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Login failed: NO [AUTHENTICATIONFAILED] Authentication failed.');
    expect(await page.getByTestId('target-sign-in').count()).toBe(1);

    refuse = false;
    await signIn(page).click();
    await page.getByTestId('signed-in-line').waitFor();
    expect(callsOf('login_imap')[1].args).toEqual({
      server: 'mail.example.org',
      port: 1143,
      user: 'me@example.org',
      pass: 'pass word',
      useSsl: false,
      tenantId: null,
      clientId: null,
      clientSecret: null,
    });
    expect(await page.getByTestId('signed-in-line').textContent()).toContain('Authenticated as me@example.org');
    expect(await page.getByLabel('Maintain Folder Tree').isChecked()).toBe(true);
    const text = (await stored(page))!;
    expect(text).not.toContain('pass word');
    expect(JSON.parse(text).imap).toMatchObject({ email: 'me@example.org', imapServer: 'mail.example.org', imapPort: '1143x', imapSsl: false });

    await page.getByRole('button', { name: 'Logout' }).click();
    expect(await page.locator('#target-email').inputValue()).toBe('me@example.org');
    expect(await page.locator('#target-password').inputValue()).toBe(' pass word ');
    await signIn(page).click();
    await page.getByTestId('signed-in-line').waitFor();
    expect(callsOf('login_imap')).toHaveLength(3);
  });

  it('detects the Thunderbird profile, keeps it across a reload, and shows a failed detection in a message box', async () => {
    const profile = '/home/tester/.thunderbird/k2x.default-release/Mail/Local Folders';
    let answer: HostAnswer = fail('Thunderbird folder not found. Is Thunderbird installed?');
    host({ detect_thunderbird_path: () => answer });
    const { page } = await openScreen();
    await migrationTab(page, 'thunderbird');
    const detect = page.getByRole('button', { name: 'Detect Default Folder' });
    await detect.click();
    await expect.poll(() => callsOf('dialog.message').map((call) => call.args.text)).toEqual([
      'Thunderbird folder not found. Is Thunderbird installed?',
    ]);
    answer = fail('');
    await detect.click();
    await expect.poll(() => callsOf('dialog.message').length).toBe(2);
    expect(callsOf('dialog.message')[1].args.text).toBe('Could not detect Thunderbird profile.');
    expect(await detect.isVisible()).toBe(true);

    answer = ok(profile);
    await detect.click();
    await page.getByTestId('signed-in-line').waitFor();
    expect(await page.getByTestId('signed-in-line').textContent()).toContain('Thunderbird Profile: Active');
    expect(await page.getByLabel('Destination', { exact: true }).inputValue()).toBe('Vantorel_Migration');
    expect(JSON.parse((await stored(page))!).thunderbird).toMatchObject({ thunderbirdPath: profile, isAuthenticated: true });

    await page.reload();
    await migrationTab(page, 'thunderbird');
    expect(await page.getByTestId('signed-in-line').textContent()).toContain('Thunderbird Profile: Active');
    await page.getByRole('button', { name: 'Reset' }).click();
    expect(await detect.isVisible()).toBe(true);
  });

  it('signs a Google target in through the browser and stores none of its tokens or secrets', async () => {
    const idToken = `e30.${Buffer.from(JSON.stringify({ preferred_username: 'me@gmail.com' })).toString('base64url')}.sig`;
    host({
      exchange_oauth_token: () => ok({ access_token: 'ya29.access-token', refresh_token: '1//refresh-token', id_token: idToken }),
      login_imap: () => ok([]),
    });
    const settings = {
      oauth: { oauthRedirectUrl: 'https://redirect.example/forward', googleClientId: 'google-client', googleClientSecret: 'google-secret-1' },
    };
    const { page } = await openScreen(`window.__hostSettings = ${JSON.stringify(settings)};`);
    await migrationTab(page);
    await page.getByRole('button', { name: 'Sign in with Google' }).click();
    await expect.poll(() => callsOf('opener.open').length).toBe(1);
    const authorization = new URL(callsOf('opener.open')[0].args.url as string);
    expect(authorization.searchParams.get('client_id')).toBe('google-client');

    const answer = `vantorel-orrivel://auth?code=code-1&state=${authorization.searchParams.get('state')}`;
    await emit(page, 'deep-link://new-url', [answer]);
    await page.getByTestId('signed-in-line').waitFor();
    expect(await page.getByTestId('signed-in-line').textContent()).toContain('Authenticated as me@gmail.com');
    expect(callsOf('login_imap')[0].args).toMatchObject({
      server: 'imap.gmail.com',
      port: 993,
      user: 'me@gmail.com',
      pass: 'ya29.access-token',
      tenantId: 'google',
      clientId: 'google-client',
      clientSecret: 'google-secret-1',
    });
    await expect.poll(logLines).toContain('Authentication successful for target client: gmail');

    const text = (await stored(page))!;
    expect(JSON.parse(text).gmail).toMatchObject({ email: 'me@gmail.com', tenantId: 'google', clientId: 'google-client' });
    for (const secret of ['ya29.access-token', '1//refresh-token', 'google-secret-1', 'resultData', 'password']) {
      expect(text).not.toContain(secret);
    }
  });

  it('brings a signed-in target back signed out after a reload, its address kept', async () => {
    host();
    const { page } = await openScreen();
    await migrationTab(page);
    await page.locator('#target-email').fill('me@gmail.com');
    await page.locator('#target-password').fill('app-password-1');
    await signIn(page).click();
    await page.getByTestId('signed-in-line').waitFor();
    await page.reload();
    await migrationTab(page);
    expect(await page.locator('#target-email').inputValue()).toBe('me@gmail.com');
    expect(await page.locator('#target-password').inputValue()).toBe('');
    expect((await stored(page))!).not.toContain('app-password-1');
  });
});

describe('destination and server directory', () => {
  it('follows the presets both ways', async () => {
    host();
    const { page } = await openScreen();
    await migrationTab(page, 'thunderbird');
    host({ detect_thunderbird_path: () => ok('/p') });
    await page.getByRole('button', { name: 'Detect Default Folder' }).click();
    const label = page.getByLabel('Destination', { exact: true });
    const presets = page.getByLabel('Destination presets');
    expect(await presets.inputValue()).toBe('Vantorel_Migration');
    await presets.selectOption({ label: 'Presets' });
    expect(await label.inputValue()).toBe('');
    await label.fill('Old_Mailbox_Sync');
    expect(await presets.inputValue()).toBe('Old_Mailbox_Sync');
    await label.fill('Old_Mailbox_Sync ');
    expect(await presets.inputValue()).toBe('');
    await presets.selectOption('Company_Archive');
    expect(await label.inputValue()).toBe('Company_Archive');
  });

  it('searches the directory, fills the chosen server into the form and keeps its search', async () => {
    host();
    const { page } = await openScreen();
    await migrationTab(page, 'imap');
    await page.getByRole('button', { name: 'Select Server' }).click();
    const dialog = page.getByRole('dialog', { name: 'IMAP Server Directory' });
    const search = dialog.getByLabel('Search providers');
    await expect.poll(() => search.evaluate((field) => field === document.activeElement)).toBe(true);
    expect(await dialog.locator('tbody tr').count()).toBe(55);
    await search.fill('zoho');
    expect(await dialog.locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-row')))).toEqual(['zoho_in', 'zoho_eu']);
    await search.fill('_');
    expect(await dialog.getByText('No matches').isVisible()).toBe(true);
    await search.fill('bridge');
    await dialog.locator('[data-row="protonmail"]').getByRole('button', { name: 'Select' }).click();
    expect(await dialog.count()).toBe(0);
    expect(await page.locator('#target-server').inputValue()).toBe('127.0.0.1');
    expect(await page.locator('#target-port').inputValue()).toBe('1143');
    expect(await page.getByLabel('Use SSL / TLS').isChecked()).toBe(false);

    await page.getByRole('button', { name: 'Select Server' }).click();
    expect(await dialog.getByLabel('Search providers').inputValue()).toBe('bridge');
    await dialog.getByRole('button', { name: 'Close' }).first().click();
    expect(await dialog.count()).toBe(0);
    expect(await page.locator('#target-server').inputValue()).toBe('127.0.0.1');
  });
});

describe('a running job', () => {
  it('locks the controls while the host reports a job and frees them once it has ended', async () => {
    let progress = { current: 3, total: 10, folder: 'INBOX', is_running: true };
    host({ get_current_progress: () => ok(progress) });
    const { page } = await openScreen();
    await page.getByTestId('job-progress').waitFor();
    // The wizard hears of the job after the screen has drawn it.
    await expect.poll(() => page.evaluate(() => document.body.dataset.executing)).toBe('true');
    expect(await page.getByTestId('job-progress').textContent()).toContain('Exporting INBOX3 / 10');
    for (const control of [
      page.getByRole('tab', { name: 'Migrate to Email Client' }),
      page.getByLabel('Search formats'),
      page.locator('[data-format="eml"]'),
      page.getByLabel('Remove Duplicates'),
      page.getByLabel('Naming Convention'),
      page.getByLabel('Output Path'),
      page.getByRole('button', { name: 'Browse' }),
      page.locator('#search-searchFrom'),
    ]) {
      expect(await control.isDisabled()).toBe(true);
    }
    expect(await page.getByLabel('Date Selection').isDisabled()).toBe(true);

    // A progress event of the same job keeps the lock and moves the display.
    await emit(page, 'migration-progress', { current: 4, total: 10, folder: 'Sent', is_running: true });
    await expect.poll(() => page.getByTestId('job-progress').textContent()).toContain('Exporting Sent4 / 10');

    progress = { ...progress, is_running: false };
    await page.getByTestId('job-progress').waitFor({ state: 'detached', timeout: 5000 });
    // The wizard hears of it after the screen has drawn the change.
    await expect.poll(() => page.evaluate(() => document.body.dataset.executing)).toBe('false');
    expect(await page.getByRole('tab', { name: 'Migrate to Email Client' }).isEnabled()).toBe(true);
    expect(await page.locator('[data-format="eml"]').isEnabled()).toBe(true);
  });
});
