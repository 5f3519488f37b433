// The OAuth client settings and the provider addresses the page calls
// itself. Both are groups of the configuration record
// (config/app-config.json: "oauth", "providerUrls"). The host hands the
// values it runs with to the page when it serves the main page, as a JSON
// data block (id "vantorel-host-settings"): the client settings it was
// built with or started with, and the addresses with their environment
// overrides applied. Without that block (the development server, the page
// tests) the record's own values apply: empty client settings and the
// providers' real addresses.

import { oauth, providerUrls } from '../../../config/app-config.json';

export interface OAuthClientSettings {
  /** The redirect page: `redirect_uri` of every request and exchange. */
  oauthRedirectUrl: string;
  googleClientId: string;
  googleClientSecret: string;
  microsoftClientId: string;
  microsoftClientSecret: string;
  /** The Microsoft directory id sent to `login_imap` with an Office 365 account. */
  microsoftTenantId: string;
  zohoClientId: string;
  zohoClientSecret: string;
  yahooClientId: string;
  yahooClientSecret: string;
}

/** Base addresses (scheme, host, optional port; no trailing "/"). */
export interface ProviderAddresses {
  /** Yahoo's login server: authorization page and user information. */
  yahooLogin: string;
  /** Google's authorization server. */
  googleAccounts: string;
  /** Google's API server: user information. */
  googleApi: string;
  /** The Microsoft identity platform: authorization page. */
  microsoftLogin: string;
  /** Microsoft Graph: "/v1.0/me". */
  graph: string;
  /** Zoho's accounts server; "{region}" stands for the region's domain ending. */
  zohoAccounts: string;
}

export interface OAuthConfiguration {
  clients: OAuthClientSettings;
  addresses: ProviderAddresses;
}

export const HOST_SETTINGS_ELEMENT_ID = 'vantorel-host-settings';

const BUILT_IN: OAuthConfiguration = { clients: { ...oauth }, addresses: { ...providerUrls } };

// Only known keys whose value is a text replace the built-in value.
function overlay<T extends object>(base: T, given: unknown): T {
  const out = { ...base };
  if (given && typeof given === 'object') {
    for (const key of Object.keys(base) as (keyof T)[]) {
      const value = (given as Record<string, unknown>)[key as string];
      if (typeof value === 'string') {
        out[key] = value as T[keyof T];
      }
    }
  }
  return out;
}

/** The configuration of the document's host settings block laid over the record's own values. */
export function readOAuthConfiguration(doc: Pick<Document, 'getElementById'> | undefined): OAuthConfiguration {
  const text = doc?.getElementById(HOST_SETTINGS_ELEMENT_ID)?.textContent;
  if (!text) {
    return BUILT_IN;
  }
  let given: { oauth?: unknown; providerUrls?: unknown };
  try {
    given = JSON.parse(text) as typeof given;
  } catch {
    console.error('The host settings block is not JSON; using the built-in settings.');
    return BUILT_IN;
  }
  return {
    clients: overlay(BUILT_IN.clients, given?.oauth),
    addresses: overlay(BUILT_IN.addresses, given?.providerUrls),
  };
}

let current: OAuthConfiguration | null = null;

/** The configuration of this page, read once. */
export function oauthConfiguration(): OAuthConfiguration {
  current ??= readOAuthConfiguration(typeof document === 'undefined' ? undefined : document);
  return current;
}
