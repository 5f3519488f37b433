// The export screen's schedule dialogs in Chromium against the stand-in
// bridge: saving a job and the host's answers, the cleared time, batch
// mode; the list of stored jobs with their last runs, its reload on
// "schedules-updated" (an older answer arriving late is dropped), and the
// removal after a confirmation.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { ScheduledJob } from '../../src/services/records';
import { DESKTOP, emit, exportScreenHost, fail, ok, useExportScreen, type Handler } from '../support/export-screen';
import type { HostAnswer } from '../support/pages-browser';

const { browser, openScreen: openExportScreen } = useExportScreen();

const host = (handlers: Record<string, Handler> = {}) => exportScreenHost(browser, handlers);
const callsOf = (name: string) => browser.calls.filter((call) => call.name === name);

/** The screen with its alerts collected (and accepted). */
async function openScreen(init = '') {
  const { page, problems } = await openExportScreen(init);
  const alerts: string[] = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  await expect.poll(() => page.getByLabel('Output Path').inputValue()).toBe(`${DESKTOP}/Vantorel_Backup`);
  return { page, problems, alerts };
}

const scheduleDialog = (page: Page) => page.getByRole('dialog', { name: 'Schedule Migration' });
const listDialog = (page: Page) => page.getByRole('dialog', { name: 'Active Schedules' });

async function openSchedule(page: Page) {
  await page.getByRole('button', { name: 'Schedule', exact: true }).click();
  await scheduleDialog(page).waitFor();
  return scheduleDialog(page);
}

describe('schedule dialog', () => {
  it('saves a weekly export job built from the screen, says so, and keeps its fields for the next opening', async () => {
    host();
    const { page, alerts, problems } = await openScreen();
    await page.locator('[data-format="mbox"]').click();
    await page.getByLabel('Exclude Attachments').check();

    const dialog = await openSchedule(page);
    expect(await dialog.getByRole('radio', { checked: true }).textContent()).toBe('Daily');
    expect(await dialog.getByLabel('Preferred Time').inputValue()).toBe('00:00');
    expect(await dialog.getByTestId('schedule-sentence').textContent()).toBe('Task will run daily at 00:00.');
    await dialog.getByRole('radio', { name: 'Weekly' }).click();
    await dialog.getByLabel('Preferred Time').fill('23:30');
    expect(await dialog.getByLabel('Day of Week').inputValue()).toBe('1');
    expect(await dialog.getByTestId('schedule-sentence').textContent()).toBe('Task will run weekly at 23:30 on Monday.');
    await dialog.getByRole('button', { name: 'Save Schedule' }).click();

    await expect.poll(() => alerts).toEqual(['Migration scheduled successfully! (Weekly)']);
    expect(await dialog.count()).toBe(0);
    const [{ args }] = callsOf('add_scheduled_job');
    const job = args.job as ScheduledJob;
    expect(Object.keys(args)).toEqual(['job']);
    expect(job.id).toMatch(/^source@yahoo\.com_\d{13}$/);
    expect(job).toMatchObject({
      cron_expression: '0 30 23 * * 1',
      frequency: 'Weekly',
      target_config: null,
      folders: ['INBOX'],
      format: 'mbox',
      output_path: `${DESKTOP}/Vantorel_Backup`,
      target_label: 'Vantorel_Migration',
      is_export: true,
    });
    expect(job.source_config.user).toBe('source@yahoo.com');
    expect(job.filters).toMatchObject({ excludeAttachments: true, sourceUser: 'source@yahoo.com', targetUser: null, targetPath: `${DESKTOP}/Vantorel_Backup` });

    // The fields outlive closing; the Escape key closes without saving.
    const again = await openSchedule(page);
    expect(await again.getByRole('radio', { checked: true }).textContent()).toBe('Weekly');
    expect(await again.getByLabel('Preferred Time').inputValue()).toBe('23:30');
    await page.keyboard.press('Escape');
    expect(await again.count()).toBe(0);
    expect(callsOf('add_scheduled_job')).toHaveLength(1);
    expect(problems).toEqual([]);
  });

  it('stores a migration with the signed-in target and the trimmed label, and a Thunderbird export with its profile', async () => {
    host({ login_imap: () => ok([]), detect_thunderbird_path: () => ok('/home/tester/.thunderbird/p/Mail/Local Folders') });
    const { page, alerts } = await openScreen();
    await page.getByRole('tab', { name: 'Migrate to Email Client' }).click();
    await page.locator('[data-target="imap"]').click();
    // Not signed in: the action row ignores the pointer.
    expect(await page.getByTestId('job-area').getAttribute('aria-disabled')).toBe('true');
    await page.locator('#target-email').fill('me@example.org');
    await page.locator('#target-password').fill('target-secret');
    await page.locator('#target-server').fill('mail.example.org');
    await page.getByRole('button', { name: 'Connect Account' }).click();
    await page.getByTestId('signed-in-line').waitFor();
    await page.getByLabel('Destination', { exact: true }).fill(' Archive 2024 ');
    await (await openSchedule(page)).getByRole('button', { name: 'Save Schedule' }).click();
    await expect.poll(() => alerts).toEqual(['Migration scheduled successfully! (Daily)']);
    const migration = callsOf('add_scheduled_job')[0].args.job as ScheduledJob;
    expect(migration).toMatchObject({ cron_expression: '0 0 0 * * *', frequency: 'Daily', target_label: 'Archive 2024', is_export: false, format: 'eml' });
    expect(migration.target_config).toEqual({ server: 'mail.example.org', port: 993, user: 'me@example.org', pass: 'target-secret', useSsl: true, tenantId: null, clientId: null, clientSecret: null });
    expect(migration.filters).toMatchObject({ targetUser: 'me@example.org', targetPath: null });

    await page.locator('[data-target="thunderbird"]').click();
    await page.getByRole('button', { name: 'Detect Default Folder' }).click();
    await page.getByTestId('signed-in-line').waitFor();
    await (await openSchedule(page)).getByRole('button', { name: 'Save Schedule' }).click();
    await expect.poll(() => alerts.length).toBe(2);
    const thunderbird = callsOf('add_scheduled_job')[1].args.job as ScheduledJob;
    expect(thunderbird).toMatchObject({
      format: 'thunderbird',
      output_path: '/home/tester/.thunderbird/p/Mail/Local Folders',
      target_config: null,
      is_export: true,
    });
    // Keyed by the profile, as an immediate run keys its delta history.
    expect(thunderbird.filters).toMatchObject({ targetUser: null, targetPath: '/home/tester/.thunderbird/p/Mail/Local Folders' });
  });

  it("shows the host's refusal of a custom expression, and the guide on the label", async () => {
    host({ add_scheduled_job: () => fail("The schedule ' 61 * * * * * ' is not a valid cron expression.") });
    const { page, alerts } = await openScreen();
    const dialog = await openSchedule(page);
    await dialog.getByRole('radio', { name: 'Custom' }).click();
    const cron = dialog.getByLabel('Cron Expression');
    expect(await cron.inputValue()).toBe('0 0 0 * * *');
    expect(await cron.getAttribute('placeholder')).toBe('0 0 0 * * *');
    const guide = dialog.getByRole('tooltip');
    expect(await guide.isVisible()).toBe(false);
    await dialog.locator('label[for="schedule-cron"]').hover();
    expect(await guide.isVisible()).toBe(true);
    expect(await guide.textContent()).toContain('0 30 23 * * 1Every Monday at 11:30 PM');

    await cron.fill(' 61 * * * * * ');
    expect(await dialog.getByTestId('schedule-sentence').textContent()).toBe('Task will run custom based on cron:  61 * * * * * .');
    await dialog.getByRole('button', { name: 'Save Schedule' }).click();
    await expect.poll(() => alerts).toEqual(["Failed to schedule: The schedule ' 61 * * * * * ' is not a valid cron expression."]);
    expect((callsOf('add_scheduled_job')[0].args.job as ScheduledJob).cron_expression).toBe(' 61 * * * * * ');
    // The dialog closes whatever the outcome.
    expect(await dialog.count()).toBe(0);
  });

  it('refuses a cleared time, a day outside the month and a custom expression without six fields at the field, and stays open', async () => {
    host();
    const { page, alerts } = await openScreen();
    const dialog = await openSchedule(page);
    await dialog.getByRole('radio', { name: 'Monthly' }).click();
    await dialog.getByLabel('Day of Month').fill('22');
    expect(await dialog.getByTestId('schedule-sentence').textContent()).toBe('Task will run monthly at 00:00 on the 22nd of the month.');
    await dialog.getByLabel('Preferred Time').fill('');
    await dialog.getByRole('button', { name: 'Save Schedule' }).click();
    expect(await dialog.getByRole('alert').textContent()).toBe('Please choose a time.');
    expect(await dialog.getByLabel('Preferred Time').getAttribute('aria-invalid')).toBe('true');
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByLabel('Preferred Time').fill('06:00');
    expect(await dialog.getByRole('alert').count()).toBe(0);

    const refusals: [string, () => Promise<void>, string, string][] = [
      ['Day of Month', () => dialog.getByLabel('Day of Month').fill('45'), 'Day of Month', 'Please choose a day of the month from 1 to 31.'],
      [
        'Cron Expression',
        async () => {
          await dialog.getByRole('radio', { name: 'Custom' }).click();
          await dialog.getByLabel('Cron Expression').fill('every day');
        },
        'Cron Expression',
        'A cron expression has six fields (second minute hour day month weekday); "every day" has 2.',
      ],
    ];
    for (const [, enter, label, text] of refusals) {
      await enter();
      await dialog.getByRole('button', { name: 'Save Schedule' }).click();
      expect(await dialog.getByRole('alert').textContent()).toBe(text);
      expect(await dialog.getByLabel(label).getAttribute('aria-describedby')).toBe(await dialog.getByRole('alert').getAttribute('id'));
      expect(await dialog.isVisible()).toBe(true);
    }
    expect(callsOf('add_scheduled_job')).toHaveLength(0);
    expect(alerts).toEqual([]);

    await dialog.getByLabel('Cron Expression').fill('0 0 6 * * *');
    expect(await dialog.getByRole('alert').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Save Schedule' }).click();
    await expect.poll(() => alerts).toEqual(['Migration scheduled successfully! (Custom)']);
  });

  it('says in batch mode that scheduling is for one account before the dialog opens', async () => {
    host();
    const { page, alerts } = await openScreen('window.__exportProps = { backupMode: "batch" };');
    await page.getByRole('button', { name: 'Schedule', exact: true }).click();
    await expect.poll(() => alerts).toEqual(['Scheduling is currently only supported for single account mode.']);
    expect(await scheduleDialog(page).count()).toBe(0);
    expect(callsOf('add_scheduled_job')).toHaveLength(0);
  });
});

const account = (user: string) => ({ server: 'imap.example.org', port: 993, user, useSsl: true, tenantId: null, clientId: null, clientSecret: null, refreshToken: null });

function stored(id: string, patch: Partial<ScheduledJob> = {}): ScheduledJob {
  return {
    id,
    cron_expression: '0 0 2 * * *',
    frequency: 'Daily',
    source_config: account('ann@yahoo.com') as ScheduledJob['source_config'],
    target_config: null,
    folders: ['INBOX'],
    filters: {} as ScheduledJob['filters'],
    format: 'pst',
    output_path: '/backups/ann',
    target_label: '',
    is_export: true,
    last_run: null,
    last_status: null,
    ...patch,
  };
}

const JOBS = [
  stored('export-1', { last_run: '2026-12-17 02:00:01', last_status: 'Success', folders: ['INBOX', 'Sent', 'Drafts', 'A', 'B', 'C', 'D'] }),
  stored('migration-1', {
    is_export: false,
    frequency: 'Weekly',
    cron_expression: '0 30 23 * * 1',
    target_config: account('ann@gmail.com') as ScheduledJob['target_config'],
    last_run: '2026-12-16 23:30:04',
    last_status: 'Failed',
  }),
  stored('thunderbird-1', {
    format: 'thunderbird',
    output_path: '/home/ann/.thunderbird/p/Mail/Local Folders',
    last_status: 'Failed',
    folders: ['&BBAEQARFBDgEMg-', 'Entw&APw-rfe', 'Tom &- Jerry'],
  }),
];

const card = (page: Page, id: string) => listDialog(page).locator(`[data-job="${id}"]`);

async function openList(page: Page) {
  await page.getByRole('button', { name: 'Manage' }).click();
  await listDialog(page).waitFor();
  return listDialog(page);
}

describe('active schedules dialog', () => {
  it('lists each job with its kind, run times, accounts, folders and last outcome', async () => {
    host({ get_scheduled_jobs: () => ok(JOBS) });
    const { page, problems } = await openScreen();
    expect(await page.getByRole('button', { name: 'Manage' }).getAttribute('title')).toBe('Manage existing schedules');
    const dialog = await openList(page);
    await card(page, 'export-1').waitFor();

    expect(await dialog.locator('[data-job] h3').allTextContents()).toEqual(['Export to PST', 'Cloud-to-Cloud Migration', 'Export to THUNDERBIRD']);
    const exportCard = card(page, 'export-1');
    expect(await exportCard.getByTestId('last-run').textContent()).toBe('Last: Success2026-12-17 02:00:01');
    expect(await exportCard.locator('[data-status]').getAttribute('data-status')).toBe('success');
    expect(await exportCard.getByRole('list', { name: 'Folders' }).getByRole('listitem').allTextContents()).toEqual([
      'INBOX', 'Sent', 'Drafts', 'A', 'B', '+2 more',
    ]);
    expect(await exportCard.textContent()).toContain('Local Path/backups/ann');

    const migration = card(page, 'migration-1');
    expect(await migration.locator('[data-status]').textContent()).toBe('Last: Failed');
    expect(await migration.locator('[data-status]').getAttribute('data-status')).toBe('failed');
    expect(await migration.textContent()).toContain('Sourceann@yahoo.com');
    expect(await migration.textContent()).toContain('Targetann@gmail.com');
    expect(await migration.textContent()).toContain('Weekly|0 30 23 * * 1');

    // Never run: no pill, whatever the status holds.
    const thunderbird = card(page, 'thunderbird-1');
    expect(await thunderbird.getByTestId('last-run').count()).toBe(0);
    expect(await thunderbird.textContent()).toContain('Local Path/home/ann/.thunderbird/p/Mail/Local Folders');
    // IMAP names show decoded, as in the folder tree.
    expect(await thunderbird.getByRole('list', { name: 'Folders' }).getByRole('listitem').allTextContents()).toEqual(['Архив', 'Entwürfe', 'Tom & Jerry']);
    expect(await dialog.textContent()).toContain('Ensure the application remains running in the background for tasks to execute.');
    // A click on the dimmed layer beside the panel closes.
    await page.getByTestId('schedule-list-backdrop').click({ position: { x: 8, y: 8 } });
    expect(await dialog.count()).toBe(0);
    expect(problems).toEqual([]);
  });

  it('reads again on "schedules-updated", open or closed, and drops an older answer that comes late', async () => {
    let answers: (() => Promise<HostAnswer>)[] = [() => Promise.resolve(ok([stored('export-1')]))];
    host({ get_scheduled_jobs: () => (answers.shift() ?? (() => Promise.resolve(ok([]))))() });
    const { page, problems } = await openScreen();
    const dialog = await openList(page);
    await card(page, 'export-1').waitFor();
    expect(await card(page, 'export-1').getByTestId('last-run').count()).toBe(0);

    // A run has finished: the card shows its outcome without any action.
    answers = [() => Promise.resolve(ok([stored('export-1', { last_run: '2026-12-17 11:00:00', last_status: 'Success' })]))];
    await emit(page, 'schedules-updated', null);
    await expect.poll(() => card(page, 'export-1').getByTestId('last-run').textContent()).toBe('Last: Success2026-12-17 11:00:00');

    // Closed: the event still reads.
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    answers = [() => Promise.resolve(ok([stored('export-1', { last_run: '2026-12-17 12:00:00', last_status: 'Failed' })]))];
    const reads = callsOf('get_scheduled_jobs').length;
    await emit(page, 'schedules-updated', null);
    await expect.poll(() => callsOf('get_scheduled_jobs').length).toBe(reads + 1);

    // The opening's read answers slowly, the event's read (newer) at once:
    // the opening's answer, older, is dropped when it comes.
    let releaseOld: () => void = () => {};
    const old = new Promise<HostAnswer>((resolve) => (releaseOld = () => resolve(ok([stored('export-1')]))));
    answers = [() => old, () => Promise.resolve(ok([stored('export-1', { last_run: '2026-12-17 13:00:00', last_status: 'Success' })]))];
    await openList(page);
    expect(await dialog.getByText('Loading tasks...').isVisible()).toBe(true);
    await emit(page, 'schedules-updated', null);
    await expect.poll(() => card(page, 'export-1').getByTestId('last-run').textContent()).toBe('Last: Success2026-12-17 13:00:00');
    releaseOld();
    await expect.poll(() => callsOf('get_scheduled_jobs').length).toBe(reads + 3);
    await page.waitForTimeout(300);
    expect(await card(page, 'export-1').getByTestId('last-run').textContent()).toBe('Last: Success2026-12-17 13:00:00');
    expect(problems).toEqual([]);
  });

  it('removes a job only after Confirm; Cancel keeps it; a refused removal keeps it listed', async () => {
    let removal: HostAnswer = fail('Permission denied');
    host({ get_scheduled_jobs: () => ok(JOBS.slice(0, 2)), remove_scheduled_job: () => removal });
    const { page, alerts } = await openScreen();
    const dialog = await openList(page);
    const first = card(page, 'export-1');
    await first.waitFor();

    await first.getByRole('button', { name: 'Remove Schedule' }).click();
    await first.getByRole('button', { name: 'Cancel' }).click();
    expect(await first.getByRole('button', { name: 'Remove Schedule' }).isVisible()).toBe(true);
    expect(callsOf('remove_scheduled_job')).toHaveLength(0);

    // The mark moves to the other job; it survives closing the dialog.
    await first.getByRole('button', { name: 'Remove Schedule' }).click();
    await card(page, 'migration-1').getByRole('button', { name: 'Remove Schedule' }).click();
    expect(await first.getByRole('button', { name: 'Confirm' }).count()).toBe(0);
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    await openList(page);
    const second = card(page, 'migration-1');
    await second.getByRole('button', { name: 'Confirm' }).click();
    await expect.poll(() => alerts).toEqual(['Failed to remove job: Permission denied']);
    expect(await second.getByRole('button', { name: 'Confirm' }).isVisible()).toBe(true);

    removal = ok(null);
    await second.getByRole('button', { name: 'Confirm' }).click();
    await expect.poll(() => second.count()).toBe(0);
    expect(callsOf('remove_scheduled_job').map((call) => call.args)).toEqual([{ id: 'migration-1' }, { id: 'migration-1' }]);
    await first.getByRole('button', { name: 'Remove Schedule' }).click();
    await first.getByRole('button', { name: 'Confirm' }).click();
    await dialog.getByText('No active schedules found').waitFor();
  });
});
