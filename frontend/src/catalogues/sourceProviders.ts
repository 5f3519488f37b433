// The providers a source account can be signed in with, in display order.
import type { ProviderRow } from './providerRow';

export const SOURCE_PROVIDERS: readonly ProviderRow[] = [
  {
    id: 'yahoo',
    name: 'Yahoo Mail',
    icon: 'yahoo.svg',
    hasDirectAuth: true,
    server: 'imap.mail.yahoo.com',
    port: '993',
    ssl: true,
  },
];

export function sourceProvider(id: string): ProviderRow | undefined {
  return SOURCE_PROVIDERS.find((row) => row.id === id);
}
