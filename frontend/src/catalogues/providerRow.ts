// One row of a provider catalogue: the source providers of the sign-in
// screen and the migration targets share these columns.

export interface ProviderRow {
  /** Provider id: the value of the selected provider and the key of its form state. */
  id: string;
  /** Display name. */
  name: string;
  /** Image of the page's own assets (a relative path, e.g. "yahoo.svg"). */
  icon: string;
  /** Catalogue flag: the provider offers a sign-in through the browser. */
  hasDirectAuth: boolean;
  /** IMAP host of the provider's accounts. */
  server?: string;
  /** IMAP port, as text ("993" when absent). */
  port?: string;
  /** Implicit TLS (on when absent). */
  ssl?: boolean;
}

/** The port a row stands for: its own, else "993". */
export function rowPort(row: Pick<ProviderRow, 'port'>): string {
  return row.port || '993';
}

/** Implicit TLS unless the row turns it off. */
export function rowSsl(row: Pick<ProviderRow, 'ssl'>): boolean {
  return row.ssl !== false;
}
