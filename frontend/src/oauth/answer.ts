// Sign-in answers: URLs of the app's scheme that the redirect page sends
// the browser on to, delivered through the deep-link events. An answer is
// taken only for the sign-in that the side is waiting for.

import type { PendingSignIn } from './request';

export const ANSWER_SCHEME = 'vantorel-orrivel';
export const ANSWER_HOST = 'auth';

/**
 * The query of a sign-in answer, or null for any other text. The scheme and
 * the host are compared as parts of the URL (letter case aside), not as a
 * text prefix: "vantorel-orrivel://auth.example/?code=x" is no answer. The
 * path must be empty or "/"; there is no user or port. The query is read as
 * a form-encoded query ("+" is a space). Parsed by hand: the web engine's
 * URL parser leaves the host of URLs of unknown schemes empty.
 */
export function parseSignInAnswer(text: string): URLSearchParams | null {
  const colon = text.indexOf(':');
  if (colon < 0 || text.slice(0, colon).toLowerCase() !== ANSWER_SCHEME || !text.startsWith('//', colon + 1)) {
    return null;
  }
  const rest = text.slice(colon + 3);
  const end = rest.search(/[/?#]/);
  const authority = end < 0 ? rest : rest.slice(0, end);
  if (authority.toLowerCase() !== ANSWER_HOST) {
    return null;
  }
  let tail = end < 0 ? '' : rest.slice(end);
  const hash = tail.indexOf('#');
  if (hash >= 0) {
    tail = tail.slice(0, hash);
  }
  const question = tail.indexOf('?');
  const path = question < 0 ? tail : tail.slice(0, question);
  if (path !== '' && path !== '/') {
    return null;
  }
  return new URLSearchParams(question < 0 ? '' : tail.slice(question + 1));
}

export type AnswerDecision =
  | { take: true; code: string; pending: PendingSignIn }
  | { take: false; why: 'not an answer' | 'not waiting' | 'other provider' | 'state' | 'no code' };

/**
 * Whether a delivered text is the answer the side waits for. `pending` is
 * the side's pending sign-in, `selected` its selected provider. Answers
 * that carry tokens instead of a code are not taken: tokens do not belong
 * in a URL, and a sign-in needs the folder list that only the code's
 * exchange and the IMAP sign-in give.
 */
export function decideAnswer(text: string, pending: PendingSignIn | null, selected: string): AnswerDecision {
  const query = parseSignInAnswer(text);
  if (!query) {
    return { take: false, why: 'not an answer' };
  }
  if (!pending) {
    return { take: false, why: 'not waiting' };
  }
  if (pending.provider !== selected) {
    return { take: false, why: 'other provider' };
  }
  if (query.get('state') !== pending.state) {
    return { take: false, why: 'state' };
  }
  const code = query.get('code');
  if (!code) {
    return { take: false, why: 'no code' };
  }
  return { take: true, code, pending };
}
