// Content-Security-Policy of the two pages, written into each page as a
// meta tag when the pages are built (the development server runs without
// one: its hot-reload preamble is an inline script).
//
// The host serves the main page with `connect-src` rewritten to the
// addresses it runs with (their environment overrides applied); built here,
// the directive lists the configuration record's own addresses.
//
// The main page runs only its own bundled script. Inline styles stay allowed
// because a message's HTML is shown in a sandboxed srcdoc frame, which
// inherits this policy, and mail relies on inline styles. Images come only
// from the app itself and data: URLs, so previewing a mail never loads a
// remote image or a tracking pixel. Attachment previews are data: URLs. The
// page's own requests go only to the user-information endpoints of a
// browser sign-in (Yahoo's login server, Google's API server, Microsoft
// Graph).
import { providerUrls } from '../config/app-config.json';

/** The origins the page requests itself (`connect-src`), from the provider addresses. */
export function connectOrigins(addresses: { yahooLogin: string; googleApi: string; graph: string }): string[] {
  const origins = [addresses.yahooLogin, addresses.googleApi, addresses.graph].map((address) => new URL(address).origin);
  return [...new Set(origins)];
}

export const MAIN_PAGE_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "media-src 'self' data: blob:",
  "font-src 'self' data:",
  `connect-src ${connectOrigins(providerUrls).join(' ')}`,
  "frame-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

// The splash page is static: its style sheet and its image, nothing else.
export const SPLASH_PAGE_POLICY = [
  "default-src 'none'",
  "style-src 'self'",
  "img-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

export function policyForPage(pagePath: string): string {
  return pagePath.endsWith('splash.html') ? SPLASH_PAGE_POLICY : MAIN_PAGE_POLICY;
}
