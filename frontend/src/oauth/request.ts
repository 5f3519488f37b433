// The authorization request: a fresh state and PKCE pair (RFC 7636, S256)
// per request, and the URL opened in the browser.

import { PROVIDER_FLOWS, queryText, type BrowserSignInProvider } from './providers';
import type { OAuthConfiguration } from './settings';

/** What a side keeps in memory between opening the browser and the answer. */
export interface PendingSignIn {
  provider: BrowserSignInProvider;
  /** Sent as `state`; an answer is taken only when it carries the same. */
  state: string;
  /** The PKCE verifier, handed to the code exchange. */
  codeVerifier: string;
}

/** base64url without padding (RFC 4648 section 5). */
export function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) {
    binary += String.fromCharCode(byte);
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function randomText(byteCount: number): string {
  return base64Url(crypto.getRandomValues(new Uint8Array(byteCount)));
}

/** S256 challenge of a verifier: base64url(SHA-256(ASCII verifier)). */
export async function codeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

/** A new pending sign-in: 128 random bits of state, 256 of verifier (43 characters). */
export function newPendingSignIn(provider: BrowserSignInProvider): PendingSignIn {
  return { provider, state: randomText(16), codeVerifier: randomText(32) };
}

/**
 * The authorization URL: the provider's endpoint and query in the
 * provider's order, then `code_challenge` and `code_challenge_method`.
 * `zohoRegion` is the form's region (Zoho only).
 */
export function authorizationUrl(
  provider: BrowserSignInProvider,
  config: OAuthConfiguration,
  state: string,
  challenge: string,
  zohoRegion = '',
): string {
  const flow = PROVIDER_FLOWS[provider];
  const params = [
    ...flow.query(flow.clientId(config.clients), config.clients.oauthRedirectUrl, state),
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
  ] as Parameters<typeof queryText>[0];
  return `${flow.authorizationEndpoint(config.addresses, zohoRegion)}?${queryText(params)}`;
}
