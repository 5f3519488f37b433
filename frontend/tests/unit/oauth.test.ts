// The browser sign-in's pure parts: authorization URLs, answer handling,
// the address from an id token, and the completion against a loopback
// stand-in of the user-information endpoints.

import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { decideAnswer, parseSignInAnswer } from '../../src/oauth/answer';
import { completeBrowserSignIn, getJsonWithBearer, SignInError, type SignInServices } from '../../src/oauth/complete';
import { addressFromIdToken } from '../../src/oauth/idToken';
import { notSetUpMessage, type BrowserSignInProvider } from '../../src/oauth/providers';
import { authorizationUrl, base64Url, codeChallenge, newPendingSignIn } from '../../src/oauth/request';
import type { OAuthConfiguration } from '../../src/oauth/settings';
import type { ExchangeOauthTokenArgs } from '../../src/services/commands';
import type { ConnectionRecord } from '../../src/services/records';

const config: OAuthConfiguration = {
  clients: {
    oauthRedirectUrl: 'https://www.vantorel.com/oauth/redirect',
    googleClientId: 'g-id.apps.example',
    googleClientSecret: 'g-secret',
    microsoftClientId: 'ms-id',
    microsoftClientSecret: 'ms-secret',
    microsoftTenantId: 'tenant-7',
    zohoClientId: '1000.ZOHO',
    zohoClientSecret: 'z-secret',
    yahooClientId: 'dj0yJmk9',
    yahooClientSecret: 'y-secret',
  },
  addresses: {
    yahooLogin: 'https://api.login.yahoo.com',
    googleAccounts: 'https://accounts.google.com',
    googleApi: 'https://www.googleapis.com',
    microsoftLogin: 'https://login.microsoftonline.com',
    graph: 'https://graph.microsoft.com',
    zohoAccounts: 'https://accounts.zoho.{region}',
  },
};

const REDIRECT = 'https%3A%2F%2Fwww.vantorel.com%2Foauth%2Fredirect';
const PKCE = 'code_challenge=CH&code_challenge_method=S256';

describe('authorization request', () => {
  it.each<[BrowserSignInProvider, string, string]>([
    [
      'yahoo',
      '',
      `https://api.login.yahoo.com/oauth2/request_auth?client_id=dj0yJmk9&redirect_uri=${REDIRECT}` +
        `&response_type=code&scope=openid&state=ST&${PKCE}`,
    ],
    [
      'gmail',
      '',
      `https://accounts.google.com/o/oauth2/v2/auth?client_id=g-id.apps.example&redirect_uri=${REDIRECT}` +
        '&response_type=code&scope=https%3A%2F%2Fmail.google.com%2F%20email%20profile%20' +
        'https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.readonly%20' +
        'https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcontacts.readonly%20' +
        'https%3A%2F%2Fwww.googleapis.com%2Fauth%2Ftasks.readonly' +
        `&access_type=offline&prompt=consent&state=ST&${PKCE}`,
    ],
    [
      'office365',
      '',
      'https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=ms-id&response_type=code' +
        `&redirect_uri=${REDIRECT}&response_mode=query` +
        '&scope=offline_access%20openid%20profile%20email%20' +
        'https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20' +
        'https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read%20' +
        'https%3A%2F%2Fgraph.microsoft.com%2FContacts.Read%20' +
        'https%3A%2F%2Fgraph.microsoft.com%2FTasks.Read' +
        `&state=ST&prompt=select_account&${PKCE}`,
    ],
    [
      'zoho',
      'eu',
      `https://accounts.zoho.eu/oauth/v2/auth?client_id=1000.ZOHO&response_type=code&redirect_uri=${REDIRECT}` +
        '&scope=ZohoMail.messages.ALL%2CZohoMail.accounts.READ%2CZohoCalendar.event.READ%2CZohoContacts.contactapi.READ' +
        `&access_type=offline&prompt=consent&state=ST&${PKCE}`,
    ],
  ])('%s (region %j)', (provider, region, expected) => {
    expect(authorizationUrl(provider, config, 'ST', 'CH', region)).toBe(expected);
  });

  it('takes Zoho regions from the catalogue only; an empty or unknown one is "com"', () => {
    for (const region of ['', 'com', 'evil.example/x', 'COM']) {
      expect(authorizationUrl('zoho', config, 'ST', 'CH', region)).toMatch(/^https:\/\/accounts\.zoho\.com\/oauth\/v2\/auth\?/);
    }
    expect(authorizationUrl('zoho', config, 'ST', 'CH', 'com.au')).toMatch(/^https:\/\/accounts\.zoho\.com\.au\//);
    // A template without "{region}" gets the ending appended (a stand-in's base).
    const standIn = { ...config, addresses: { ...config.addresses, zohoAccounts: 'http://127.0.0.1:9/zoho.' } };
    expect(authorizationUrl('zoho', standIn, 'ST', 'CH', 'jp')).toMatch(/^http:\/\/127\.0\.0\.1:9\/zoho\.jp\/oauth\/v2\/auth\?/);
  });

  it('makes a fresh state and verifier per request, with the S256 challenge of RFC 7636', async () => {
    // RFC 7636 appendix B.
    expect(await codeChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).toBe(
      'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
    );
    const seen = new Set<string>();
    for (let i = 0; i < 20; i += 1) {
      const pending = newPendingSignIn('yahoo');
      expect(pending.state).toMatch(/^[A-Za-z0-9_-]{22}$/); // 128 bits
      expect(pending.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/); // 256 bits
      seen.add(pending.state).add(pending.codeVerifier);
    }
    expect(seen.size).toBe(40);
    expect(base64Url(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe('-__-');
  });

  it('names the provider whose client id is missing', () => {
    expect(notSetUpMessage('yahoo')).toBe('Browser sign-in for Yahoo is not set up in this build.');
    expect(notSetUpMessage('office365')).toBe('Browser sign-in for Office 365 is not set up in this build.');
  });
});

describe('sign-in answers', () => {
  it.each<[string, string | null]>([
    ['vantorel-orrivel://auth?code=c1&state=ST', 'code=c1&state=ST'],
    ['vantorel-orrivel://auth/?code=c1', 'code=c1'],
    ['VANTOREL-ORRIVEL://AUTH?code=c1', 'code=c1'],
    ['vantorel-orrivel://auth', ''],
    ['vantorel-orrivel://auth#code=c1', ''],
    ['vantorel-orrivel://authx?code=c1', null],
    ['vantorel-orrivel://auth.evil.example/?code=c1', null],
    ['vantorel-orrivel://user@auth?code=c1', null],
    ['vantorel-orrivel://auth:80?code=c1', null],
    ['vantorel-orrivel://auth/elsewhere?code=c1', null],
    ['vantorel-orrivel:auth?code=c1', null],
    ['other://auth?code=c1', null],
    ['/usr/bin/vantorel-orrivel', null],
    ['--autostart', null],
  ])('%s', (text, query) => {
    expect(parseSignInAnswer(text)?.toString() ?? null).toBe(query);
  });

  it('reads the query as a form-encoded query', () => {
    expect(parseSignInAnswer('vantorel-orrivel://auth?code=a+b%2Fc%3D&state=x%20y')?.get('code')).toBe('a b/c=');
  });

  const pending = { provider: 'yahoo' as const, state: 'ST', codeVerifier: 'V' };
  it.each<[string, string, typeof pending | null, string, string]>([
    ['takes the code of the awaited answer', 'vantorel-orrivel://auth?code=c1&state=ST', pending, 'yahoo', 'take'],
    ['no pending sign-in', 'vantorel-orrivel://auth?code=c1&state=ST', null, 'yahoo', 'not waiting'],
    ['another provider is selected', 'vantorel-orrivel://auth?code=c1&state=ST', pending, 'gmail', 'other provider'],
    ['no provider is selected', 'vantorel-orrivel://auth?code=c1&state=ST', pending, '', 'other provider'],
    ['wrong state', 'vantorel-orrivel://auth?code=c1&state=XX', pending, 'yahoo', 'state'],
    ['missing state, Yahoo too', 'vantorel-orrivel://auth?code=c1', pending, 'yahoo', 'state'],
    ['the old fixed state', 'vantorel-orrivel://auth?code=c1&state=auth:vantorel-orrivel', pending, 'yahoo', 'state'],
    ['an error only', 'vantorel-orrivel://auth?error=access_denied&state=ST', pending, 'yahoo', 'no code'],
    ['tokens instead of a code', 'vantorel-orrivel://auth?access_token=t&email=a%40b.c&state=ST', pending, 'yahoo', 'no code'],
    ['the program path', '/opt/vantorel/vantorel-orrivel', pending, 'yahoo', 'not an answer'],
  ])('%s', (_, text, waiting, selected, outcome) => {
    const decision = decideAnswer(text, waiting, selected);
    expect(decision.take ? 'take' : decision.why).toBe(outcome);
    if (decision.take) {
      expect(decision.code).toBe('c1');
      expect(decision.pending).toBe(pending);
    }
  });
});

describe('address from the id token', () => {
  const token = (claims: unknown) =>
    `head.${base64Url(new TextEncoder().encode(typeof claims === 'string' ? claims : JSON.stringify(claims)))}.sig`;

  it.each<[string, string, string | null]>([
    ['preferred_username first', token({ email: 'e@x', preferred_username: 'p@x', upn: 'u@x' }), 'p@x'],
    ['then email', token({ preferred_username: '', email: 'e@x', upn: 'u@x' }), 'e@x'],
    ['then upn', token({ upn: 'u@x', unique_name: 'n@x' }), 'u@x'],
    ['then unique_name', token({ unique_name: 'n@x', email: 42 }), 'n@x'],
    ['no address claim', token({ sub: '123' }), null],
    // "é" and "~?" give base64url's "-" and "_" characters.
    ['base64url alphabet, UTF-8', token({ email: 'ré~?~?@x' }), 'ré~?~?@x'],
    ['padded payload', `h.${btoa(JSON.stringify({ email: 'e@x' }))}.s`, 'e@x'],
    ['not three parts', 'abc', null],
    ['payload not base64', 'h.!!!.s', null],
    ['payload not JSON', token('not json'), null],
    ['payload a list', token(['e@x']), null],
    ['payload not UTF-8', `h.${base64Url(new Uint8Array([0x7b, 0xff, 0x7d]))}.s`, null],
  ])('%s', (_, idToken, address) => {
    expect(addressFromIdToken(idToken)).toBe(address);
  });

  it('gives nothing for a missing token', () => {
    expect(addressFromIdToken(undefined)).toBeNull();
    expect(addressFromIdToken(7)).toBeNull();
  });
});

// The user-information endpoints on loopback: each path answers what the
// test put under it, and every request is recorded.
let server: Server;
let base = '';
let routes: Record<string, [status: number, body: string]>;
let requests: { path: string; authorization: string | undefined }[];

beforeAll(async () => {
  server = createServer((request: IncomingMessage, response) => {
    requests.push({ path: request.url ?? '', authorization: request.headers.authorization });
    const [status, body] = routes[request.url ?? ''] ?? [404, '{"error":"not found"}'];
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

beforeEach(() => {
  routes = {};
  requests = [];
});

describe('completing a sign-in', () => {
  const standIns = (): OAuthConfiguration => ({
    clients: config.clients,
    addresses: { ...config.addresses, yahooLogin: `${base}/yahoo`, googleApi: `${base}/google`, graph: `${base}/graph` },
  });

  // The host's side: the token answer, and what it was asked.
  function host(tokenAnswer: Record<string, unknown>, login: (account: ConnectionRecord) => unknown = () => []) {
    const calls = { exchange: [] as ExchangeOauthTokenArgs[], login: [] as ConnectionRecord[] };
    const services: SignInServices = {
      exchangeOauthToken: async (args) => {
        calls.exchange.push(args);
        return tokenAnswer;
      },
      loginImap: async (account) => {
        calls.login.push(account);
        const answer = login(account);
        if (answer instanceof Error) throw answer;
        return answer as never;
      },
      getJson: getJsonWithBearer,
    };
    return { services, calls };
  }

  const input = (provider: BrowserSignInProvider, form = { email: '', zohoRegion: '' }) => ({
    pending: { provider, state: 'ST', codeVerifier: 'VERIFIER' },
    code: 'CODE',
    config: standIns(),
    row: provider === 'yahoo' ? { server: 'imap.mail.yahoo.com', port: '993', ssl: true } : { server: `imap.${provider}.example` },
    form,
  });

  it('Yahoo: exchange with the verifier, address from the user information, XOAUTH2 sign-in', async () => {
    routes['/yahoo/openid/v1/userinfo'] = [200, '{"sub":"S1","email":"ann@yahoo.com"}'];
    const folders = [{ id: 'INBOX', name: 'INBOX', count: 3, delimiter: '/' }];
    const { services, calls } = host({ access_token: 'AT', refresh_token: 'RT', token_type: 'bearer' }, () => folders);

    const result = await completeBrowserSignIn(services, input('yahoo'));

    expect(calls.exchange).toEqual([
      {
        provider: 'yahoo',
        code: 'CODE',
        clientId: 'dj0yJmk9',
        clientSecret: 'y-secret',
        redirectUri: 'https://www.vantorel.com/oauth/redirect',
        tenantId: null,
        codeVerifier: 'VERIFIER',
      },
    ]);
    expect(requests).toEqual([{ path: '/yahoo/openid/v1/userinfo', authorization: 'Bearer AT' }]);
    const account = {
      server: 'imap.mail.yahoo.com',
      port: 993,
      user: 'ann@yahoo.com',
      pass: 'AT',
      useSsl: true,
      tenantId: null,
      clientId: 'dj0yJmk9',
      clientSecret: 'y-secret',
    };
    expect(calls.login).toEqual([account]);
    expect(result).toEqual({
      provider: 'yahoo',
      connection: { ...account, refreshToken: 'RT' },
      folders,
      fields: {
        email: 'ann@yahoo.com',
        password: 'AT',
        isAuthenticated: true,
        authMode: 'modern',
        tenantId: '',
        clientId: 'dj0yJmk9',
        clientSecret: 'y-secret',
        imapServer: 'imap.mail.yahoo.com',
        imapPort: '993',
        imapSsl: true,
      },
    });
  });

  it('Yahoo: the sub when there is no email; no refreshToken key without a refresh token', async () => {
    routes['/yahoo/openid/v1/userinfo'] = [200, '{"sub":"S1"}'];
    const { services } = host({ access_token: 'AT' });
    const result = await completeBrowserSignIn(services, input('yahoo'));
    expect(result.connection.user).toBe('S1');
    expect('refreshToken' in result.connection).toBe(false);
  });

  it.each<[string, BrowserSignInProvider, Record<string, unknown>, Record<string, [number, string]>, string, boolean]>([
    ['an error with its description', 'yahoo', { error: 'invalid_grant', error_description: 'Code expired' }, {}, 'Code expired', true],
    ['an error code alone', 'gmail', { error: 'invalid_client' }, {}, 'invalid_client', true],
    ['a failed user-information request counts as no address (Yahoo)', 'yahoo', { access_token: 'AT' },
      { '/yahoo/openid/v1/userinfo': [500, '{}'] }, 'Could not retrieve email from Yahoo.', true],
    ['no access token (Yahoo)', 'yahoo', { refresh_token: 'RT' }, {}, 'Could not retrieve email from Yahoo.', true],
    ['a failed user-information request (Google)', 'gmail', { access_token: 'AT' },
      { '/google/oauth2/v2/userinfo': [401, '{"error":"bad token"}'] }, 'User information request failed: HTTP 401', false],
    ['no address from Graph', 'office365', { access_token: 'AT' }, { '/graph/v1.0/me': [200, '{"mail":null}'] },
      'Could not retrieve email from Microsoft.', true],
    ['Zoho without a typed address', 'zoho', { access_token: 'AT' }, {}, 'Email address must be filled in the UI for Zoho OAuth.', true],
  ])('fails on %s', async (_, provider, tokenAnswer, answers, message, raisedByPage) => {
    routes = answers;
    const { services, calls } = host(tokenAnswer);
    const failure = await completeBrowserSignIn(services, input(provider)).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
    expect(failure instanceof SignInError && failure.raisedByPage).toBe(raisedByPage);
    expect(calls.login).toEqual([]);
  });

  it('hands on the host text of a refused IMAP sign-in', async () => {
    routes['/yahoo/openid/v1/userinfo'] = [200, '{"email":"ann@yahoo.com"}'];
    const { services } = host({ access_token: 'AT' }, () => new Error('OAuth2 Login failed: NO [AUTHENTICATIONFAILED]'));
    await expect(completeBrowserSignIn(services, input('yahoo'))).rejects.toThrow('OAuth2 Login failed: NO [AUTHENTICATIONFAILED]');
  });

  it('Google: the id token gives the address without a request; else the user information', async () => {
    const idToken = `h.${base64Url(new TextEncoder().encode('{"preferred_username":"g@gmail.com"}'))}.s`;
    const first = host({ access_token: 'AT', id_token: idToken });
    const result = await completeBrowserSignIn(first.services, input('gmail'));
    expect(requests).toEqual([]);
    expect(first.calls.exchange[0]).toMatchObject({ provider: 'gmail', tenantId: 'common', clientSecret: 'g-secret' });
    expect(first.calls.login[0]).toMatchObject({ user: 'g@gmail.com', tenantId: 'google', server: 'imap.gmail.example', port: 993 });
    expect(result.fields.tenantId).toBe('google');

    routes['/google/oauth2/v2/userinfo'] = [200, '{"email":"h@gmail.com"}'];
    const second = host({ access_token: 'AT' });
    await completeBrowserSignIn(second.services, input('gmail'));
    expect(second.calls.login[0].user).toBe('h@gmail.com');
    expect(requests).toEqual([{ path: '/google/oauth2/v2/userinfo', authorization: 'Bearer AT' }]);
  });

  it('Microsoft: Graph mail, else userPrincipalName; the directory id of the settings', async () => {
    routes['/graph/v1.0/me'] = [200, '{"mail":null,"userPrincipalName":"m@contoso.example"}'];
    const { services, calls } = host({ access_token: 'AT' });
    const result = await completeBrowserSignIn(services, input('office365'));
    expect(calls.exchange[0]).toMatchObject({ provider: 'office365', tenantId: 'common' });
    expect(calls.login[0]).toMatchObject({ user: 'm@contoso.example', tenantId: 'tenant-7', clientId: 'ms-id' });
    expect(result.fields.tenantId).toBe('tenant-7');

    // Without a directory id in the build the sign-in stays on IMAP.
    const unset = { ...input('office365'), config: { ...standIns(), clients: { ...config.clients, microsoftTenantId: '' } } };
    const again = host({ access_token: 'AT' });
    await completeBrowserSignIn(again.services, unset);
    expect(again.calls.login[0].tenantId).toBeNull();
  });

  it('Zoho: the typed address and the region of the form', async () => {
    const { services, calls } = host({ access_token: 'AT' });
    const result = await completeBrowserSignIn(services, input('zoho', { email: 'z@zoho.example', zohoRegion: 'eu' }));
    expect(calls.exchange[0]).toMatchObject({ provider: 'zoho:eu', tenantId: null });
    expect(calls.login[0]).toMatchObject({ server: 'imap.zoho.eu', user: 'z@zoho.example', tenantId: 'zoho' });
    expect(result.fields).toMatchObject({ tenantId: 'zoho', imapServer: 'imap.zoho.eu' });

    const none = host({ refresh_token: 'RT' });
    await expect(completeBrowserSignIn(none.services, input('zoho', { email: 'z@zoho.example', zohoRegion: '' }))).rejects.toThrow(
      'Could not authenticate with Zoho.',
    );
    expect(none.calls.exchange[0].provider).toBe('zoho:com');
  });

  it('sends no client secret when the build has none', async () => {
    routes['/yahoo/openid/v1/userinfo'] = [200, '{"email":"ann@yahoo.com"}'];
    const { services, calls } = host({ access_token: 'AT' });
    const noSecret = { ...input('yahoo'), config: { ...standIns(), clients: { ...config.clients, yahooClientSecret: '' } } };
    const result = await completeBrowserSignIn(services, noSecret);
    expect(calls.exchange[0].clientSecret).toBeNull();
    expect(result.connection.clientSecret).toBeNull();
  });
});
