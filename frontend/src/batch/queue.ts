// How a queued account's connection is shown.

import type { ConnectionRecord } from '../services/records';

/** The port as shown: an imported Port field without leading digits reads "invalid". */
export function portText(port: number): string {
  return Number.isInteger(port) ? String(port) : 'invalid';
}

/** "server:port" of a connection record. */
export function serverAndPort(credentials: Pick<ConnectionRecord, 'server' | 'port'>): string {
  return `${credentials.server}:${portText(credentials.port)}`;
}
