// The export step in the real app, reached through the page: a Yahoo
// account signed in by password against Dovecot in a private network
// (netns.mjs), one folder selected on the preview step. There the output
// path defaults to the private home's Desktop folder, and a migration
// target of the kind "IMAP (Manual)" signs in to a second Dovecot account
// whose server is typed by hand.
import assert from 'node:assert/strict';
import path from 'node:path';
import test from 'node:test';
import { waitFor } from './harness.mjs';
import { clickButton, startSignInWorld, toExportStep, typeInto } from './netns.mjs';

const ann = { email: 'ann@yahoo.com', password: 'ann-app-password', token: 'ann-access-token' };
const bea = { email: 'bea@example.org', password: 'bea-password' };

const value = (page, selector) => page.$eval(selector, (element) => element.value);
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

test('the export step', async (t) => {
  const world = await startSignInWorld({ users: [ann, bea] });
  t.after(() => world.stop());
  const main = await world.app.page('index.html');
  await toExportStep(main, ann);

  await t.test('the output path defaults to the Desktop folder joined with Vantorel_Backup', async () => {
    const expected = path.join(world.home.root, 'Desktop', 'Vantorel_Backup');
    await waitFor(async () => (await value(main, 'input[aria-label="Output Path"]')) === expected, {
      what: `the output path ${expected}`,
    });
    await waitFor(() => world.home.logText().includes('Format chosen for export: eml'), { what: 'the format line' });
  });

  await t.test('an IMAP (Manual) target signs in to a second account with the server typed by hand', async () => {
    await clickButton(main, 'Migrate to Email Client');
    await typeInto(main, 'input[aria-label="Search targets"]', 'manual');
    await main.click('[data-target="imap"]');
    await typeInto(main, '#target-email', bea.email);
    await typeInto(main, '#target-password', bea.password);
    await typeInto(main, '#target-server', '127.0.0.1');
    assert.equal(await value(main, '#target-port'), '993');
    assert.equal(await main.$eval('#target-ssl', (box) => box.checked), true);
    await clickButton(main, 'Connect Account');

    await waitFor(() => main.$('[data-testid="signed-in-line"]'), { what: 'the signed-in line' });
    assert.equal(await text(main, '[data-testid="signed-in-line"] p'), `Authenticated as ${bea.email}`);
    assert.match(await world.dovecot.log(), new RegExp(`Login: user=<${bea.email}>, method=PLAIN`));
    const log = world.home.logText();
    assert.match(log, /Email client chosen for migration: imap/);
    assert.match(log, /Authenticating target email client: imap/);
    assert.ok(!log.includes(bea.password), 'the log holds the password');

    const stored = await main.evaluate(() => localStorage.getItem('migration_provider_states'));
    assert.equal(JSON.parse(stored).imap.email, bea.email);
    assert.ok(!stored.includes(bea.password), `the target states hold the password: ${stored}`);
  });
});
