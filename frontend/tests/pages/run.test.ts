// Running jobs from the export screen in Chromium, with the stand-in bridge
// playing the host: the test decides when each long command answers and
// sends the host's progress and error events meanwhile.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DESKTOP, emit, fail, IDLE, ok, useExportScreen } from '../support/export-screen';
import type { HostAnswer, HostCall } from '../support/pages-browser';

const { browser, openScreen: openExportScreen } = useExportScreen();

/** A long command the test answers when it wants. */
interface Pending {
  call: HostCall;
  answer(result: HostAnswer): void;
}

// The stand-in host. Long commands wait in `pending` until the test answers
// them; `progress` is what `get_current_progress` answers.
function host() {
  const world = { pending: [] as Pending[], progress: IDLE as typeof IDLE };
  browser.answer = (call: HostCall) => {
    switch (call.name) {
      case 'path.desktopDir':
        return ok(DESKTOP);
      case 'path.join':
        return ok((call.args.parts as string[]).join('/'));
      case 'get_current_progress':
        return ok(world.progress);
      case 'run_export':
      case 'run_migration':
        return new Promise<HostAnswer>((resolve) => world.pending.push({ call, answer: resolve }));
      case 'login_imap':
        return ok([]);
      default:
        return ok(null);
    }
  };
  return world;
}

const callsOf = (name: string) => browser.calls.filter((call) => call.name === name);

const account = (user: string, folders: { name: string; isSelected?: boolean }[] = []) => ({
  provider: 'imap',
  email: user,
  folders: folders.map((folder) => ({ id: folder.name, count: 1, delimiter: '/', ...folder })),
  credentials: { server: 'mail.example.org', port: 993, user, pass: `${user}-pass`, useSsl: true, tenantId: null, clientId: null, clientSecret: null },
});

async function openScreen(props: object = {}) {
  const opened = await openExportScreen(`window.__exportProps = ${JSON.stringify(props)};`);
  const alerts: string[] = [];
  opened.page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  // The output path is filled in (and the host's progress read) before a run.
  await expect.poll(() => opened.page.getByLabel('Output Path').inputValue()).toBe(`${DESKTOP}/Vantorel_Backup`);
  await expect.poll(() => callsOf('get_current_progress').length).toBe(1);
  return { ...opened, alerts };
}

const executing = (page: Page) => page.evaluate(() => document.body.dataset.executing);
const label = (page: Page) => page.getByTestId('job-label').textContent();

async function nextCommand(world: ReturnType<typeof host>, count: number): Promise<Pending> {
  await expect.poll(() => world.pending.length).toBe(count);
  return world.pending[count - 1];
}

describe('a batch', () => {
  it('runs every account in turn, lists the failure among the successes and waits for "Dismiss Summary"', async () => {
    const world = host();
    const { page, alerts, problems } = await openScreen({
      backupMode: 'batch',
      batchAccounts: [account('a@example.org', [{ name: 'INBOX', isSelected: true }, { name: 'Spam' }]), account('b@example.org'), account('c@example.org')],
    });
    await page.getByRole('button', { name: 'Execute Backup' }).click();

    const first = await nextCommand(world, 1);
    expect(first.call.args).toMatchObject({ sourceUser: 'a@example.org', folders: ['INBOX'], format: 'eml' });
    expect(await page.getByTestId('batch-progress').textContent()).toBe('Overall Batch Progress (1 / 3)Current Account: a@example.org');
    expect(await page.getByTestId('job-label').textContent()).toBe('Initializing...');
    expect(await page.getByTestId('job-count').textContent()).toBe('0 / 1');
    await expect.poll(() => executing(page)).toBe('true');
    first.answer(ok(null));

    const second = await nextCommand(world, 2);
    expect(second.call.args.folders).toEqual([]);
    await expect.poll(() => page.getByTestId('batch-progress').textContent()).toContain('(2 / 3)');
    second.answer(fail('Login failed: NO [AUTHENTICATIONFAILED] Authentication failed.'));
    (await nextCommand(world, 3)).answer(ok(null));

    const summary = page.getByTestId('batch-summary');
    await summary.waitFor();
    expect(await summary.locator('li').allInnerTexts()).toEqual([
      'a@example.org\nSuccess',
      'b@example.org\nLogin failed: NO [AUTHENTICATIONFAILED] Authentication failed.',
      'c@example.org\nSuccess',
    ]);
    await expect.poll(() => executing(page)).toBe('false');
    expect(await page.getByRole('button', { name: 'Execute Backup' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Dismiss Summary' }).click();
    await page.getByRole('button', { name: 'Execute Backup' }).waitFor();
    expect(alerts).toEqual([]);
    expect(problems.filter((p) => !p.startsWith('Operation failed for b@example.org:'))).toEqual([]);
  });

  it('stops during the second account: the third never starts, no alert, no summary', async () => {
    const world = host();
    const { page, alerts } = await openScreen({
      backupMode: 'batch',
      batchAccounts: [account('a@example.org'), account('b@example.org'), account('c@example.org')],
    });
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    (await nextCommand(world, 1)).answer(ok(null));
    const second = await nextCommand(world, 2);
    await emit(page, 'migration-progress', { current: 1, total: 4, folder: 'INBOX', is_running: true });
    await expect.poll(() => label(page)).toBe('Exporting INBOX');
    await page.getByRole('button', { name: 'Stop Export' }).click();
    await expect.poll(() => callsOf('stop_migration').length).toBe(1);
    // The host ends the job in flight as a normal end.
    second.answer(ok(null));

    await page.getByRole('button', { name: 'Execute Backup' }).waitFor();
    expect(await page.getByTestId('batch-summary').count()).toBe(0);
    expect(world.pending).toHaveLength(2);
    expect(alerts).toEqual([]);
    await expect.poll(() => executing(page)).toBe('false');
  });
});

describe('one account', () => {
  it('pauses and resumes: label, bar colour and buttons follow', async () => {
    const world = host();
    const { page, alerts } = await openScreen();
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    const job = await nextCommand(world, 1);
    // One account shows no batch progress.
    expect(await page.getByTestId('batch-progress').count()).toBe(0);
    await emit(page, 'migration-progress', { current: 2, total: 5, folder: 'INBOX', is_running: true });
    await expect.poll(() => page.getByTestId('job-count').textContent()).toBe('2 / 5');
    const fill = page.getByRole('progressbar').locator('div');
    expect(await fill.getAttribute('class')).toContain('bg-brand-accent');
    expect(await fill.getAttribute('style')).toContain('width: 40%');

    await page.getByRole('button', { name: 'Pause Export' }).click();
    await expect.poll(() => label(page)).toBe('Export Paused');
    expect(await fill.getAttribute('class')).toContain('bg-yellow-500');
    expect(await page.getByRole('button', { name: 'Pause Export' }).count()).toBe(0);
    // Paused: no event for a while, and the screen stays locked on its own run.
    await page.waitForTimeout(1500);
    expect(await executing(page)).toBe('true');

    await page.getByRole('button', { name: 'Resume Export' }).click();
    await expect.poll(() => label(page)).toBe('Exporting INBOX');
    expect(await fill.getAttribute('class')).toContain('bg-brand-accent');
    expect(callsOf('pause_migration')).toHaveLength(1);
    expect(callsOf('resume_migration')).toHaveLength(1);

    job.answer(ok(null));
    await expect.poll(() => alerts).toEqual(['Operation completed successfully!']);
    await expect.poll(() => executing(page)).toBe('false');
  });

  it('shows a converter warning at once, folds repeats, keeps the lock while the command runs, and still says the failure that follows', async () => {
    const world = host();
    const { page, alerts } = await openScreen();
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    const job = await nextCommand(world, 1);
    for (const text of ['Warning: Missing date', 'Warning: Missing date', 'Warning: Bad charset', 'Warning: Missing date']) {
      await emit(page, 'export-error', text);
    }
    await expect.poll(() => alerts).toEqual(['Export Error: Warning: Missing date', 'Export Error: Warning: Bad charset']);
    expect(await executing(page)).toBe('true');
    expect(await page.getByRole('button', { name: 'Execute Backup' }).count()).toBe(0);

    job.answer(fail('Failed to connect to mail.example.org:993: Connection refused'));
    await page.getByRole('button', { name: 'Execute Backup' }).waitFor();
    await expect.poll(() => alerts.at(-1)).toBe('Operation failed: Failed to connect to mail.example.org:993: Connection refused');
    expect(alerts).toHaveLength(3);

    // A new run shows the same warning again, and a plain failure gets its alert.
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    const again = await nextCommand(world, 2);
    again.answer(fail('Login failed: NO [AUTHENTICATIONFAILED] Authentication failed.'));
    await expect.poll(() => alerts.at(-1)).toBe('Operation failed: Login failed: NO [AUTHENTICATIONFAILED] Authentication failed.');

    // A failure whose text was the converter's alert is not said twice; a
    // warning followed by success leaves out the success alert.
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    const third = await nextCommand(world, 3);
    await emit(page, 'export-error', 'Converter stopped: disk full');
    await expect.poll(() => alerts.at(-1)).toBe('Export Error: Converter stopped: disk full');
    third.answer(fail('Converter stopped: disk full'));
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    const fourth = await nextCommand(world, 4);
    await emit(page, 'export-error', 'Warning: Missing date');
    fourth.answer(ok(null));
    await page.getByRole('button', { name: 'Execute Backup' }).waitFor();
    await page.waitForTimeout(300);
    expect(alerts.slice(4)).toEqual(['Export Error: Converter stopped: disk full', 'Export Error: Warning: Missing date']);
  });

  it('refuses a date that does not exist and a relative output folder at their fields, and runs nothing', async () => {
    const world = host();
    const { page, alerts } = await openScreen();
    await page.getByLabel('Date Selection').check();
    const from = page.locator('#date-from');
    await from.pressSequentially('15012025');
    expect(await from.inputValue()).toBe('15/01/2025');
    const fromError = page.locator('#date-from-error');
    expect(await fromError.textContent()).toBe('15/01/2025 is not a date (MM/DD/YYYY).');
    expect(await from.getAttribute('aria-describedby')).toBe('date-from-error');
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    await expect.poll(() => alerts).toEqual(['Operation failed: Error: FROM date: 15/01/2025 is not a date (MM/DD/YYYY).']);

    // Mended, the run carries the bound.
    await from.fill('');
    await from.pressSequentially('01152025');
    expect(await fromError.count()).toBe(0);

    const path = page.getByLabel('Output Path');
    await path.fill('relbackup');
    const pathError = page.locator('#output-path-error');
    expect(await pathError.textContent()).toBe('The output folder "relbackup" is not a full path. Please choose a folder that starts with "/".');
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    await expect.poll(() => alerts.length).toBe(2);
    expect(alerts[1]).toBe('Operation failed: Error: The output folder "relbackup" is not a full path. Please choose a folder that starts with "/".');
    expect(callsOf('run_export')).toHaveLength(0);

    await path.fill('/srv/backup');
    expect(await pathError.count()).toBe(0);
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    const job = await nextCommand(world, 1);
    expect(job.call.args).toMatchObject({ outputPath: '/srv/backup', filters: { isDateFilterEnabled: true, dateFrom: '2025-01-15' } });
    job.answer(ok(null));
    await expect.poll(() => alerts.at(-1)).toBe('Operation completed successfully!');
  });

  it('migrates to a signed-in target; before the sign-in the lower area is dimmed', async () => {
    const world = host();
    const { page, alerts } = await openScreen();
    await page.getByRole('tab', { name: 'Migrate to Email Client' }).click();
    await page.locator('[data-target="imap"]').click();
    expect(await page.getByTestId('job-area').getAttribute('aria-disabled')).toBe('true');
    expect(await page.getByTestId('job-area').getAttribute('class')).toContain('opacity-20');
    await page.locator('#target-email').fill('t@example.org');
    await page.locator('#target-password').fill('t-pass');
    await page.locator('#target-server').fill('imap.example.org');
    await page.getByRole('button', { name: 'Connect Account' }).click();
    await page.getByTestId('signed-in-line').waitFor();
    expect(await page.getByTestId('job-area').getAttribute('aria-disabled')).toBeNull();

    await page.getByRole('button', { name: 'Start Migration' }).click();
    const job = await nextCommand(world, 1);
    expect(job.call.name).toBe('run_migration');
    expect(job.call.args).toMatchObject({
      sourceUser: 'source@yahoo.com',
      targetServer: 'imap.example.org',
      targetUser: 't@example.org',
      targetPass: 't-pass',
      folders: ['INBOX'],
      targetLabel: 'Vantorel_Migration',
      filters: { sourceUser: 'source@yahoo.com', targetUser: 't@example.org', maintainFolderTree: true },
    });
    await emit(page, 'migration-progress', { current: 1, total: 2, folder: 'INBOX', is_running: true });
    await expect.poll(() => label(page)).toBe('Migrating INBOX');
    expect(await page.getByRole('button', { name: 'Stop Migration' }).isVisible()).toBe(true);
    job.answer(ok(null));
    await expect.poll(() => alerts).toEqual(['Operation completed successfully!']);
  });
});

describe("a job the screen did not start", () => {
  it('locks the screen at start with an indeterminate bar for a job still counting, and lets go once it has ended', async () => {
    const world = host();
    world.progress = { current: 0, total: 0, folder: '', is_running: true };
    const opened = await browser.open('export.html', { width: 1000, height: 604 });
    const { page } = opened;
    await page.getByTestId('job-progress').waitFor();
    expect(await label(page)).toBe('Initializing...');
    expect(await page.getByTestId('job-count').textContent()).toBe('0 / 0');
    expect(await page.getByRole('progressbar').getAttribute('data-indeterminate')).toBe('true');
    await expect.poll(() => executing(page)).toBe('true');

    world.progress = IDLE;
    await page.getByTestId('job-progress').waitFor({ state: 'detached', timeout: 5000 });
    await expect.poll(() => executing(page)).toBe('false');
  });

  it('after an own run, a late progress event locks only when the host says a job runs', async () => {
    const world = host();
    const { page, alerts } = await openScreen();
    await page.getByRole('button', { name: 'Execute Backup' }).click();
    (await nextCommand(world, 1)).answer(ok(null));
    await expect.poll(() => alerts).toEqual(['Operation completed successfully!']);

    // The host reported its last item after it had answered.
    const asked = callsOf('get_current_progress').length;
    await emit(page, 'migration-progress', { current: 9, total: 9, folder: 'INBOX', is_running: true });
    await expect.poll(() => callsOf('get_current_progress').length).toBe(asked + 1);
    await page.waitForTimeout(200);
    await expect.poll(() => executing(page)).toBe('false');
    expect(await page.getByRole('button', { name: 'Execute Backup' }).isVisible()).toBe(true);

    // A scheduled job starts: its events lock the screen once the host confirms it.
    world.progress = { current: 1, total: 3, folder: 'Sent', is_running: true };
    await emit(page, 'migration-progress', world.progress);
    await expect.poll(() => executing(page)).toBe('true');
    expect(await label(page)).toBe('Exporting Sent');
    // Its converter error lets the screen go; its next event locks it again.
    await emit(page, 'export-error', 'Scheduled Export Failed: disk full');
    await expect.poll(() => executing(page)).toBe('false');
    await emit(page, 'migration-progress', { current: 2, total: 3, folder: 'Sent', is_running: true });
    await expect.poll(() => executing(page)).toBe('true');
    expect(alerts.at(-1)).toBe('Export Error: Scheduled Export Failed: disk full');
  });

  it('shows folder names decoded, and a pause ends with the job it was made on', async () => {
    const world = host();
    world.progress = { current: 1, total: 4, folder: '&BBAEQARFBDgEMg-', is_running: true };
    const { page } = await browser.open('export.html', { width: 1000, height: 604 });
    await page.getByTestId('job-progress').waitFor();
    expect(await label(page)).toBe('Exporting Архив');

    // Paused, then stopped: the job ends; the next one runs unpaused.
    await page.getByRole('button', { name: 'Pause Export' }).click();
    await expect.poll(() => label(page)).toBe('Export Paused');
    world.progress = IDLE;
    await page.getByTestId('job-progress').waitFor({ state: 'detached', timeout: 5000 });
    world.progress = { current: 1, total: 2, folder: 'Entw&APw-rfe', is_running: true };
    await emit(page, 'migration-progress', world.progress);
    await expect.poll(() => label(page)).toBe('Exporting Entwürfe');
    expect(await page.getByRole('button', { name: 'Pause Export' }).isVisible()).toBe(true);
    expect(await page.getByTestId('job-progress').getAttribute('data-paused')).toBeNull();

    // Paused again; another job follows at once, before any idle check: its
    // progress (another folder, another count) ends the mark too.
    await page.getByRole('button', { name: 'Pause Export' }).click();
    await expect.poll(() => label(page)).toBe('Export Paused');
    await emit(page, 'migration-progress', { current: 1, total: 2, folder: 'Entw&APw-rfe', is_running: true });
    await page.waitForTimeout(200);
    expect(await label(page)).toBe('Export Paused');
    await emit(page, 'migration-progress', { current: 1, total: 9, folder: 'INBOX', is_running: true });
    await expect.poll(() => label(page)).toBe('Exporting INBOX');
    expect(await page.getByTestId('job-progress').getAttribute('data-paused')).toBeNull();
  });
});
