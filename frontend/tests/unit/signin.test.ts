// The source form's pure rules: what "Connect Account" sends, the server
// fill-in, and what a stored form map gives back.

import { describe, expect, it } from 'vitest';
import { sourceProvider } from '../../src/catalogues/sourceProviders';
import { planConnect, serverFillIn } from '../../src/signin/connect';
import { formsFromStored, patchForm, PROVIDER_FORM_DEFAULTS, storedForms } from '../../src/signin/providerForm';

const yahoo = sourceProvider('yahoo')!;
const form = (patch: Partial<typeof PROVIDER_FORM_DEFAULTS> = {}) => ({
  ...PROVIDER_FORM_DEFAULTS,
  imapServer: 'imap.mail.yahoo.com',
  ...patch,
});

describe('Connect Account', () => {
  it.each<[string, Partial<typeof PROVIDER_FORM_DEFAULTS>, string]>([
    ['no address', { password: 'p' }, 'Please fill in all details.'],
    ['no password', { email: 'a@x' }, 'Please enter your password.'],
  ])('refuses: %s', (_, patch, error) => {
    expect(planConnect(form(patch), yahoo)).toEqual({ ok: false, error });
  });

  it('takes server and port from the row when the form has none', () => {
    const noRow = planConnect(form({ email: 'a@x', password: 'p', imapServer: '', imapPort: '' }), undefined);
    expect(noRow).toEqual({ ok: false, error: 'Please fill in all details.' });
    const plan = planConnect(form({ email: ' a@x', password: 'p', imapServer: '', imapPort: '' }), yahoo);
    expect(plan).toEqual({
      ok: true,
      account: {
        server: 'imap.mail.yahoo.com',
        port: 993,
        user: ' a@x',
        pass: 'p',
        useSsl: true,
        tenantId: null,
        clientId: null,
        clientSecret: null,
      },
    });
  });

  it('sends the client fields with the token in "modern" mode, without asking for a password', () => {
    const plan = planConnect(
      form({ email: 'a@x', authMode: 'modern', tenantId: '', clientId: 'cid', clientSecret: 'cs', imapSsl: false }),
      yahoo,
    );
    expect(plan).toMatchObject({ ok: true, account: { pass: '', tenantId: '', clientId: 'cid', clientSecret: 'cs', useSsl: false } });
  });
});

describe('server fill-in', () => {
  it.each<[string, Partial<typeof PROVIDER_FORM_DEFAULTS>, object | null]>([
    ['a fresh form', { imapServer: '' }, { imapServer: 'imap.mail.yahoo.com', imapPort: '993', imapSsl: true }],
    ['another port', { imapPort: '143', imapSsl: false }, { imapServer: 'imap.mail.yahoo.com', imapPort: '993', imapSsl: true }],
    ['only TLS differs', { imapSsl: false }, null],
  ])('%s', (_, patch, expected) => {
    expect(serverFillIn(form(patch), yahoo)).toEqual(expected);
  });
});

describe('stored form map', () => {
  it('keeps the ten stored fields only and reads them back signed out', () => {
    const forms = patchForm({}, 'yahoo', { email: 'a@x', password: 'secret', clientSecret: 'cs', isAuthenticated: true, authMode: 'modern' }, PROVIDER_FORM_DEFAULTS);
    const stored = storedForms(forms);
    expect(Object.keys(stored.yahoo)).toEqual([
      'email', 'tenantId', 'clientId', 'imapServer', 'imapPort', 'imapSsl', 'zohoRegion', 'hostingerDomain', 'godaddyDomain', 'exchangeDomain',
    ]);
    expect(JSON.stringify(stored)).not.toMatch(/secret|cs|modern/);
    expect(formsFromStored(JSON.parse(JSON.stringify(stored)), PROVIDER_FORM_DEFAULTS).yahoo).toEqual({ ...PROVIDER_FORM_DEFAULTS, email: 'a@x' });
  });

  it('ignores values of the wrong type and anything that is no map', () => {
    const read = formsFromStored({ yahoo: { email: 5, imapSsl: 'no', imapPort: '587', password: 'p', loginData: {} }, zoho: 'x' }, PROVIDER_FORM_DEFAULTS);
    expect(read.yahoo).toEqual({ ...PROVIDER_FORM_DEFAULTS, imapPort: '587' });
    expect(read.zoho).toEqual(PROVIDER_FORM_DEFAULTS);
    for (const value of [null, 'text', [1, 2], 7]) expect(formsFromStored(value, PROVIDER_FORM_DEFAULTS)).toEqual({});
  });
});
