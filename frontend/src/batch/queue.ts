// How a queued account's connection is shown.

import type { ConnectionRecord } from '../services/records';
import type { BatchAccount } from '../wizard/types';

/** The port as shown: an imported Port field without leading digits reads "invalid". */
export function portText(port: number): string {
  return Number.isInteger(port) ? String(port) : 'invalid';
}

/** "server:port" of a connection record. */
export function serverAndPort(credentials: Pick<ConnectionRecord, 'server' | 'port'>): string {
  return `${credentials.server}:${portText(credentials.port)}`;
}

/** Whether a queued account has signed in: true for one signed in on the sign-in screen. */
export function isSignedIn(account: Pick<BatchAccount, 'signIn'>): boolean {
  return account.signIn === undefined || account.signIn.state === 'signedIn';
}

/** The line under an imported account that has not signed in; null once it has. */
export function signInNote(account: Pick<BatchAccount, 'signIn'>): { text: string; failed: boolean } | null {
  switch (account.signIn?.state) {
    case 'untried':
      return { text: 'Not signed in yet', failed: false };
    case 'failed':
      return { text: 'Sign-in failed', failed: true };
    default:
      return null;
  }
}
