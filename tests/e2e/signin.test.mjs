// Signing in to Yahoo Mail in the real app, against Dovecot answering for
// the real Yahoo IMAP host inside a private network (netns.mjs): by
// password to the preview step, and through the browser, the answer
// delivered by a second launch of the program.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import test from 'node:test';
import { launchAgain, waitFor } from './harness.mjs';
import {
  clickButton,
  REDIRECT_URL,
  signInWithPassword,
  startSignInWorld,
  waitForText,
  YAHOO_CLIENT,
  YAHOO_IMAP_HOST,
} from './netns.mjs';

const ann = { email: 'ann@yahoo.com', password: 'ann-app-password', token: 'ann-access-token' };
const message = (subject) =>
  `From: Bob <bob@example.org>\r\nTo: ${ann.email}\r\nSubject: ${subject}\r\nDate: Wed, 17 Jul 2024 10:00:00 +0000\r\n\r\nHello.\r\n`;

const storageText = (page) =>
  page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));

test('signing in to Yahoo Mail', async (t) => {
  const world = await startSignInWorld({ users: [ann] });
  t.after(() => world.stop());
  await world.dovecot.create('Archive', { user: ann.email });
  await world.dovecot.append('INBOX', message('First'), { user: ann.email });
  await world.dovecot.append('INBOX', message('Second'), { user: ann.email });
  const mailboxes = await world.dovecot.mailboxes({ user: ann.email });

  const main = await world.app.page('index.html');
  await waitFor(() => main.evaluate(() => document.visibilityState === 'visible'), { what: 'main shown' });
  const loggedSignIns = () => world.home.logText().match(/User authenticated with yahoo\. Folders retrieved: \d+/g) ?? [];

  await t.test('by password, to the preview step with the folder count logged', async () => {
    await signInWithPassword(main, { mode: 'single', email: ann.email, password: ann.password });
    assert.equal(await main.$eval('[data-testid="signed-in-server"]', (e) => e.textContent), YAHOO_IMAP_HOST);
    await clickButton(main, 'Next');
    await waitFor(() => main.$('[data-screen="FolderPreview"]'), { what: 'the preview step' });
    await waitFor(() => loggedSignIns().length === 1, { what: 'the sign-in log line' });
    assert.deepEqual(loggedSignIns(), [`User authenticated with yahoo. Folders retrieved: ${mailboxes.length}`]);
    const stored = await storageText(main);
    assert.ok(!stored.includes(ann.password), `local storage holds the password:\n${stored}`);
  });

  await t.test('through the browser: state and PKCE, one exchange, XOAUTH2 with the exchanged token', async () => {
    await clickButton(main, 'Back');
    await clickButton(main, 'Yahoo Mail');
    assert.equal(await main.$eval('input[type="password"]', (e) => e.value), '', 'the password is not kept');
    await clickButton(main, 'Sign in with Yahoo');

    const opened = await waitFor(() => world.home.openedUrls().find((u) => u.startsWith(`${world.yahoo.url}/oauth2/request_auth?`)), {
      what: 'the authorization page opened',
    });
    const query = new URL(opened).searchParams;
    assert.deepEqual([...query.keys()], [
      'client_id', 'redirect_uri', 'response_type', 'scope', 'state', 'code_challenge', 'code_challenge_method',
    ]);
    assert.equal(query.get('client_id'), YAHOO_CLIENT.id);
    assert.equal(query.get('redirect_uri'), REDIRECT_URL);
    assert.equal(query.get('scope'), 'openid');
    assert.equal(query.get('code_challenge_method'), 'S256');
    const state = query.get('state');
    assert.match(state, /^[A-Za-z0-9_-]{22}$/);

    world.yahoo.issue('code-1', { access_token: ann.token, refresh_token: 'ann-refresh-token', token_type: 'bearer' });
    world.yahoo.issue('code-forged', { access_token: 'forged-token' });
    // An answer with another state is ignored; the real one comes through
    // both deep-link events of the second launch and is exchanged once.
    await launchAgain(world.home, ['vantorel-orrivel://auth?code=code-forged&state=auth:vantorel-orrivel'], world.env);
    await launchAgain(world.home, [`vantorel-orrivel://auth?code=code-1&state=${state}`], world.env);
    await waitForText(main, 'Connection Established!');
    assert.equal(await main.$eval('[data-testid="signed-in-email"]', (e) => e.textContent), ann.email);

    assert.equal(world.yahoo.exchanges.length, 1);
    const [{ form, authorization }] = world.yahoo.exchanges;
    assert.equal(form.code, 'code-1');
    assert.equal(form.grant_type, 'authorization_code');
    assert.equal(form.redirect_uri, REDIRECT_URL);
    assert.equal(form.client_id, YAHOO_CLIENT.id);
    assert.equal(authorization, `Basic ${Buffer.from(`${YAHOO_CLIENT.id}:${YAHOO_CLIENT.secret}`).toString('base64')}`);
    const challenge = createHash('sha256').update(form.code_verifier).digest('base64url');
    assert.equal(challenge, query.get('code_challenge'), 'the verifier answers the challenge');
    assert.deepEqual(world.yahoo.userinfo, [`Bearer ${ann.token}`]);

    const log = await world.dovecot.log();
    assert.match(log, new RegExp(`Login: user=<${ann.email}>, method=XOAUTH2`));

    const stored = await storageText(main);
    for (const secret of [ann.token, 'ann-refresh-token', YAHOO_CLIENT.secret]) {
      assert.ok(!stored.includes(secret), `local storage holds ${secret}:\n${stored}`);
    }
    await clickButton(main, 'Next');
    await waitFor(() => loggedSignIns().length === 2, { what: 'the second sign-in log line' });
  });
});
