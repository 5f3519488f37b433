// The connection record of a signed-in Yahoo Mail account, as the page's
// tests hand it to the screens.

import type { ConnectionRecord } from '../../src/services/records';

export function yahooAccount(user = 'ann@yahoo.com', pass = 'app-password'): ConnectionRecord {
  return {
    server: 'imap.mail.yahoo.com',
    port: 993,
    user,
    pass,
    useSsl: true,
    tenantId: null,
    clientId: null,
    clientSecret: null,
  };
}
