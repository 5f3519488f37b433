import { describe, expect, it } from 'vitest';
import { targetById } from '../../src/catalogues/migrationTargets';
import { zohoRegion } from '../../src/catalogues/zohoRegions';
import {
  MISSING_CREDENTIALS,
  MISSING_OAUTH_DETAILS,
  parseTargetStates,
  patchTarget,
  serializeTargetStates,
  serverRulePatch,
  SIGNED_OUT_PATCH,
  signedInPatch,
  signInRequest,
  TARGET_FORM_DEFAULTS,
  targetState,
  type TargetFormState,
} from '../../src/screens/export/targetState';

const state = (patch: Partial<TargetFormState> = {}): TargetFormState => ({ ...TARGET_FORM_DEFAULTS, ...patch });

// Applies the rule as the screen does, until it has nothing more to change.
function settle(id: string, start: TargetFormState): TargetFormState {
  let current = start;
  for (let patch = serverRulePatch(id, current); patch; patch = serverRulePatch(id, current)) {
    current = { ...current, ...patch };
  }
  return current;
}

const server = (s: TargetFormState) => [s.imapServer, s.imapPort, s.imapSsl];

describe('automatic server rule', () => {
  it.each<[string, Partial<TargetFormState>, [string, string, boolean]]>([
    ['gmail', {}, [targetById('gmail')!.server!, '993', true]],
    ['protonmail', {}, ['127.0.0.1', '1143', false]],
    // TLS switched on by hand with the right server and port stays as it is.
    ['protonmail', { imapServer: '127.0.0.1', imapPort: '1143', imapSsl: true }, ['127.0.0.1', '1143', true]],
    ['protonmail', { imapServer: 'imap.gmail.com', imapPort: '993' }, ['127.0.0.1', '1143', false]],
    ['earthlink', {}, ['imap.earthlink.net', '143', false]],
    ['zoho', { zohoRegion: 'eu' }, [zohoRegion('eu').server, '993', true]],
    ['zoho', { zohoRegion: 'nowhere' }, [zohoRegion('com').server, '993', true]],
    ['hostinger', { hostingerDomain: '' }, ['imap.hostinger.com', '993', true]],
    ['hostinger', { hostingerDomain: 'example.co' }, ['imap.example.co', '993', true]],
    ['godaddy', { godaddyDomain: ' odd ' }, ['imap. odd ', '993', true]],
    ['exchange', { imapPort: '143', imapSsl: false }, ['', '993', true]],
    ['exchange', { exchangeDomain: 'corp.example' }, ['mail.corp.example', '993', true]],
    // Clearing a typed domain leaves the last built server.
    ['exchange', { exchangeDomain: '', imapServer: 'mail.corp.example' }, ['mail.corp.example', '993', true]],
    ['zimbra', { imapServer: 'mail.z.example', imapPort: '7993', imapSsl: false }, ['mail.z.example', '993', true]],
    ['imap', { imapServer: 'mx.example', imapPort: '143', imapSsl: false }, ['mx.example', '143', false]],
    ['thunderbird', {}, ['', '993', true]],
  ])('%s with %j', (id, fields, expected) => {
    expect(server(settle(id, state(fields)))).toEqual(expected);
  });

  it('keeps protonmail on 1143 without TLS on every visit', () => {
    let states = {};
    for (const id of ['protonmail', 'gmail', 'protonmail']) {
      const patch = serverRulePatch(id, targetState(states, id));
      states = patch ? patchTarget(states, id, patch) : states;
    }
    expect(server(targetState(states, 'protonmail'))).toEqual(['127.0.0.1', '1143', false]);
    // And after a restart.
    const restored = parseTargetStates(serializeTargetStates(states));
    expect(serverRulePatch('protonmail', restored.protonmail)).toBeNull();
  });

  it('rebuilds the Hostinger server on every keystroke', () => {
    let current = settle('hostinger', state());
    for (const typed of ['m', 'my', 'my.', 'my.co']) {
      current = settle('hostinger', { ...current, hostingerDomain: typed });
      expect(current.imapServer).toBe(`imap.${typed}`);
    }
  });
});

describe('stored target states', () => {
  const secrets: Partial<TargetFormState> = {
    email: 'me@example.org',
    password: 'hunter2',
    clientSecret: 'client-secret',
    tenantId: 'tenant',
    clientId: 'client',
    authMode: 'modern',
    isAuthenticated: true,
    resultData: {
      server: 'imap.example.org',
      port: 993,
      user: 'me@example.org',
      pass: 'access-token',
      useSsl: true,
      tenantId: null,
      clientId: null,
      clientSecret: 'client-secret',
      refreshToken: 'refresh-token',
    },
  };

  it('never holds a password, client secret, sign-in record or auth mode', () => {
    const text = serializeTargetStates({ gmail: state(secrets), office365: state(secrets) });
    for (const secret of ['hunter2', 'client-secret', 'access-token', 'refresh-token', 'password', 'resultData', 'authMode']) {
      expect(text).not.toContain(secret);
    }
    expect(JSON.parse(text).gmail).toEqual({
      email: 'me@example.org',
      tenantId: 'tenant',
      clientId: 'client',
      imapServer: '',
      imapPort: '993',
      imapSsl: true,
      zohoRegion: 'com',
      hostingerDomain: 'hostinger.com',
      godaddyDomain: 'secureserver.net',
      exchangeDomain: '',
      thunderbirdPath: '',
    });
  });

  it('brings every target back signed out, and a detected Thunderbird profile active', () => {
    const profile = '/home/me/.thunderbird/x.default/Mail/Local Folders';
    const restored = parseTargetStates(
      serializeTargetStates({ gmail: state(secrets), thunderbird: state({ thunderbirdPath: profile, isAuthenticated: true }) }),
    );
    expect(restored.gmail).toEqual(state({ email: 'me@example.org', tenantId: 'tenant', clientId: 'client' }));
    expect(restored.thunderbird).toEqual(state({ thunderbirdPath: profile, isAuthenticated: true }));
  });

  it.each<[string, string | null]>([
    ['absent', null],
    ['not JSON', '{oops'],
    ['an array', '[1,2]'],
    ['a string', '"gmail"'],
    ['null', 'null'],
  ])('reads %s as an empty map', (_what, text) => {
    expect(parseTargetStates(text)).toEqual({});
  });

  it('ignores unknown keys and fields of the wrong type; an entry that is no object gives the defaults', () => {
    const text = JSON.stringify({
      gmail: { email: 7, imapPort: '995', password: 'leaked', isAuthenticated: true, extra: 1 },
      yahoo: 'nonsense',
    });
    expect(parseTargetStates(text)).toEqual({ gmail: state({ imapPort: '995' }), yahoo: state() });
  });
});

describe('Connect Account', () => {
  it.each<[string, Partial<TargetFormState>, string]>([
    ['imap', { email: 'me@example.org', password: '' }, MISSING_CREDENTIALS],
    ['imap', { email: '  ', password: 'pw' }, MISSING_CREDENTIALS],
    ['gmail', { email: 'me@gmail.com', password: '   ' }, MISSING_CREDENTIALS],
    ['office365', { email: '' }, MISSING_CREDENTIALS],
    ['office365', { email: 'admin@contoso.example' }, MISSING_OAUTH_DETAILS],
    ['office365', { email: 'admin@contoso.example', tenantId: 't', clientId: 'c' }, MISSING_OAUTH_DETAILS],
  ])('%s with %j is refused', (id, fields, error) => {
    expect(signInRequest(id, state(fields))).toEqual({ error });
  });

  it('trims the address, password and server and reads the port by its leading digits', () => {
    const request = signInRequest('imap', state({ email: ' me@example.org ', password: ' pw ', imapServer: ' mx.example ', imapPort: '1143abc', imapSsl: false }));
    expect(request).toEqual({
      args: { server: 'mx.example', port: 1143, user: 'me@example.org', pass: 'pw', useSsl: false, tenantId: null, clientId: null, clientSecret: null },
    });
  });

  it.each<[string, Partial<TargetFormState>, string, number]>([
    // An empty server falls back to the row's host, else it goes out empty.
    ['gmail', { imapServer: '' }, 'imap.gmail.com', 993],
    ['exchange', { imapServer: '' }, '', 993],
    ['imap', { imapServer: 'mx', imapPort: '' }, 'mx', 993],
  ])('%s with %j signs in to %j on %d', (id, fields, host, port) => {
    const request = signInRequest(id, state({ email: 'a@b', password: 'p', ...fields }));
    expect('args' in request && [request.args.server, request.args.port]).toEqual([host, port]);
  });

  it('sends no usable port for a port field without leading digits', () => {
    const request = signInRequest('imap', state({ email: 'a@b', password: 'p', imapServer: 'mx', imapPort: 'abc' }));
    expect('args' in request && JSON.parse(JSON.stringify(request.args)).port).toBeNull();
  });

  it('signs in to Office 365 with its client fields and no password, in modern mode', () => {
    const request = signInRequest('office365', state({ email: 'admin@contoso.example', tenantId: 't', clientId: 'c', clientSecret: 's', imapServer: 'outlook.office365.com' }));
    expect(request).toEqual({
      args: { server: 'outlook.office365.com', port: 993, user: 'admin@contoso.example', pass: '', useSsl: true, tenantId: 't', clientId: 'c', clientSecret: 's' },
    });
    if ('args' in request) {
      expect(signedInPatch('office365', request.args)).toEqual({ isAuthenticated: true, authMode: 'modern', resultData: request.args });
      expect(signedInPatch('imap', request.args).authMode).toBe('standard');
    }
  });

  it('logs out to a form still filled in', () => {
    const signedIn = state({ email: 'me@example.org', password: 'pw', isAuthenticated: true, thunderbirdPath: '/p' });
    expect({ ...signedIn, ...SIGNED_OUT_PATCH }).toEqual(state({ email: 'me@example.org', password: 'pw' }));
  });
});
