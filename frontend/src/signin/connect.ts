// The password sign-in of the source screen as pure steps: what "Connect
// Account" sends, or why it sends nothing, and the server fill-in of a
// newly selected provider.

import { rowPort, rowSsl, type ProviderRow } from '../catalogues/providerRow';
import type { ConnectionRecord } from '../services/records';
import type { ProviderFormFields } from './providerForm';

export type ConnectPlan = { ok: true; account: ConnectionRecord } | { ok: false; error: string };

/**
 * The `login_imap` arguments of a form: server, port and TLS from the form,
 * else from the provider's row. In "modern" mode the password field holds
 * an access token and the client fields go with it; otherwise they are null
 * and the host signs in with LOGIN.
 */
export function planConnect(form: ProviderFormFields, row: ProviderRow | undefined): ConnectPlan {
  const server = form.imapServer || row?.server || '';
  const port = form.imapPort || row?.port || '';
  const tokenMode = form.authMode === 'modern';
  if (form.email === '' || server === '' || port === '') {
    return { ok: false, error: 'Please fill in all details.' };
  }
  if (!tokenMode && form.password === '') {
    return { ok: false, error: 'Please enter your password.' };
  }
  return {
    ok: true,
    account: {
      server,
      port: Number.parseInt(port, 10),
      user: form.email,
      pass: form.password,
      useSsl: form.imapSsl,
      tenantId: tokenMode ? form.tenantId : null,
      clientId: tokenMode ? form.clientId : null,
      clientSecret: tokenMode ? form.clientSecret : null,
    },
  };
}

/**
 * The patch that points a form at its provider's IMAP server, or null when
 * the row names none or the form already has its server and port (a TLS
 * setting that alone differs is left as it is).
 */
export function serverFillIn(
  form: ProviderFormFields,
  row: ProviderRow | undefined,
): Pick<ProviderFormFields, 'imapServer' | 'imapPort' | 'imapSsl'> | null {
  if (!row?.server) return null;
  const port = rowPort(row);
  if (form.imapServer === row.server && form.imapPort === port) return null;
  return { imapServer: row.server, imapPort: port, imapSsl: rowSsl(row) };
}
