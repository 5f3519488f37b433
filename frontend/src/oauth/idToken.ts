// The account's address from an OpenID Connect id token (Google, Microsoft).
// The token is not verified: it came straight from the provider's token
// endpoint over TLS, and the address only names the account whose IMAP
// sign-in follows with the access token.

const ADDRESS_CLAIMS = ['preferred_username', 'email', 'upn', 'unique_name'] as const;

/** Decodes base64url text (padding optional); throws on anything else. */
function base64UrlBytes(text: string): Uint8Array {
  const standard = text.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(standard.padEnd(Math.ceil(standard.length / 4) * 4, '='));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

/**
 * The first non-empty of `preferred_username`, `email`, `upn`,
 * `unique_name` in the token's payload (the part between its first and
 * second "."); null when the token gives none or cannot be read.
 */
export function addressFromIdToken(idToken: unknown): string | null {
  if (typeof idToken !== 'string') {
    return null;
  }
  const parts = idToken.split('.');
  if (parts.length < 3) {
    return null;
  }
  let claims: unknown;
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(base64UrlBytes(parts[1]));
    claims = JSON.parse(text);
  } catch {
    return null;
  }
  if (!claims || typeof claims !== 'object') {
    return null;
  }
  for (const claim of ADDRESS_CLAIMS) {
    const value = (claims as Record<string, unknown>)[claim];
    if (typeof value === 'string' && value !== '') {
      return value;
    }
  }
  return null;
}
