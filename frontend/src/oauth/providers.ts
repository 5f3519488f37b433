// The browser sign-in of each provider: where its authorization page is,
// what the request asks for, how the code is exchanged, where the account's
// address comes from and what the IMAP sign-in sends.

import { DEFAULT_ZOHO_REGION, zohoRegion } from '../catalogues/zohoRegions';
import type { OAuthClientSettings, ProviderAddresses } from './settings';

export const BROWSER_SIGN_IN_PROVIDERS = ['gmail', 'office365', 'zoho', 'yahoo'] as const;

export type BrowserSignInProvider = (typeof BROWSER_SIGN_IN_PROVIDERS)[number];

export function hasBrowserSignIn(provider: string): provider is BrowserSignInProvider {
  return (BROWSER_SIGN_IN_PROVIDERS as readonly string[]).includes(provider);
}

/** Where the account's address comes from after the exchange. */
export type AddressSource =
  /** The id token, else Google's user information. */
  | 'google'
  /** The id token, else Microsoft Graph "/v1.0/me". */
  | 'microsoft'
  /** Yahoo's user information; a failed request counts as no address. */
  | 'yahoo'
  /** The address typed into the form. */
  | 'form';

/** A query parameter: `encode` writes it as a URI component, else as it is. */
type Param = [name: string, value: string, encode?: boolean];

export interface ProviderFlow {
  /** The name after "Sign in with", also in the "not set up" message. */
  label: string;
  clientId(clients: OAuthClientSettings): string;
  clientSecret(clients: OAuthClientSettings): string;
  /** The authorization endpoint for a Zoho region id (ignored by the others). */
  authorizationEndpoint(addresses: ProviderAddresses, region: string): string;
  /**
   * The query of the authorization request without PKCE, in order. `state`
   * sits where the provider's request carries it.
   */
  query(clientId: string, redirectUri: string, state: string): Param[];
  /** The `provider` value of `exchange_oauth_token`. */
  exchangeProvider(region: string): string;
  /** The `tenantId` of `exchange_oauth_token`. */
  exchangeTenant: string | null;
  address: AddressSource;
  /** The failure text when no address was found. */
  noAddress: string;
  /** The failure text when the token answer has no access token. */
  noAccessToken: string;
  /** The `tenantId` sent to `login_imap`. */
  imapTenant(clients: OAuthClientSettings): string | null;
  /** The `tenantId` the form keeps. */
  formTenant(clients: OAuthClientSettings): string;
}

// Scopes of the authorization requests.
const GOOGLE_SCOPE = [
  'https://mail.google.com/',
  'email',
  'profile',
  'https://www.googleapis.com/auth/calendar.readonly',
  'https://www.googleapis.com/auth/contacts.readonly',
  'https://www.googleapis.com/auth/tasks.readonly',
].join(' ');

const MICROSOFT_SCOPE = [
  'offline_access',
  'openid',
  'profile',
  'email',
  'https://outlook.office.com/IMAP.AccessAsUser.All',
  'https://graph.microsoft.com/Calendars.Read',
  'https://graph.microsoft.com/Contacts.Read',
  'https://graph.microsoft.com/Tasks.Read',
].join(' ');

const ZOHO_SCOPE = 'ZohoMail.messages.ALL,ZohoMail.accounts.READ,ZohoCalendar.event.READ,ZohoContacts.contactapi.READ';

const YAHOO_SCOPE = 'openid';

/** The region id a form's value stands for: a known region, else "com". */
export function zohoRegionId(formRegion: string): string {
  return zohoRegion(formRegion || DEFAULT_ZOHO_REGION).id;
}

/** The Zoho accounts server of a region ("{region}" filled in, or the ending appended). */
export function zohoAccountsServer(template: string, region: string): string {
  const id = zohoRegionId(region);
  return template.includes('{region}') ? template.replace('{region}', id) : template + id;
}

/** An empty setting counts as none. */
const orNull = (value: string): string | null => (value === '' ? null : value);

export const PROVIDER_FLOWS: Readonly<Record<BrowserSignInProvider, ProviderFlow>> = {
  gmail: {
    label: 'Google',
    clientId: (c) => c.googleClientId,
    clientSecret: (c) => c.googleClientSecret,
    authorizationEndpoint: (a) => `${a.googleAccounts}/o/oauth2/v2/auth`,
    query: (clientId, redirectUri, state) => [
      ['client_id', clientId],
      ['redirect_uri', redirectUri, true],
      ['response_type', 'code'],
      ['scope', GOOGLE_SCOPE, true],
      ['access_type', 'offline'],
      ['prompt', 'consent'],
      ['state', state],
    ],
    exchangeProvider: () => 'gmail',
    exchangeTenant: 'common',
    address: 'google',
    noAddress: 'Could not retrieve email from Google.',
    noAccessToken: 'Could not retrieve email from Google.',
    imapTenant: () => 'google',
    formTenant: () => 'google',
  },
  office365: {
    label: 'Office 365',
    clientId: (c) => c.microsoftClientId,
    clientSecret: (c) => c.microsoftClientSecret,
    authorizationEndpoint: (a) => `${a.microsoftLogin}/common/oauth2/v2.0/authorize`,
    query: (clientId, redirectUri, state) => [
      ['client_id', clientId],
      ['response_type', 'code'],
      ['redirect_uri', redirectUri, true],
      ['response_mode', 'query'],
      ['scope', MICROSOFT_SCOPE, true],
      ['state', state],
      ['prompt', 'select_account'],
    ],
    exchangeProvider: () => 'office365',
    exchangeTenant: 'common',
    address: 'microsoft',
    noAddress: 'Could not retrieve email from Microsoft.',
    noAccessToken: 'Could not retrieve email from Microsoft.',
    // An unset directory id sends none: the host then signs in over IMAP
    // with the token instead of trying Graph with an empty tenant.
    imapTenant: (c) => orNull(c.microsoftTenantId),
    formTenant: (c) => c.microsoftTenantId,
  },
  zoho: {
    label: 'Zoho',
    clientId: (c) => c.zohoClientId,
    clientSecret: (c) => c.zohoClientSecret,
    authorizationEndpoint: (a, region) => `${zohoAccountsServer(a.zohoAccounts, region)}/oauth/v2/auth`,
    query: (clientId, redirectUri, state) => [
      ['client_id', clientId],
      ['response_type', 'code'],
      ['redirect_uri', redirectUri, true],
      ['scope', ZOHO_SCOPE, true],
      ['access_type', 'offline'],
      ['prompt', 'consent'],
      ['state', state],
    ],
    exchangeProvider: (region) => `zoho:${zohoRegionId(region)}`,
    exchangeTenant: null,
    address: 'form',
    noAddress: 'Email address must be filled in the UI for Zoho OAuth.',
    noAccessToken: 'Could not authenticate with Zoho.',
    imapTenant: () => 'zoho',
    formTenant: () => 'zoho',
  },
  yahoo: {
    label: 'Yahoo',
    clientId: (c) => c.yahooClientId,
    clientSecret: (c) => c.yahooClientSecret,
    authorizationEndpoint: (a) => `${a.yahooLogin}/oauth2/request_auth`,
    query: (clientId, redirectUri, state) => [
      ['client_id', clientId],
      ['redirect_uri', redirectUri, true],
      ['response_type', 'code'],
      ['scope', YAHOO_SCOPE, true],
      ['state', state],
    ],
    exchangeProvider: () => 'yahoo',
    exchangeTenant: null,
    address: 'yahoo',
    noAddress: 'Could not retrieve email from Yahoo.',
    noAccessToken: 'Could not retrieve email from Yahoo.',
    imapTenant: () => null,
    formTenant: () => '',
  },
};

/** The message of a provider whose client id this build does not have. */
export function notSetUpMessage(provider: BrowserSignInProvider): string {
  return `Browser sign-in for ${PROVIDER_FLOWS[provider].label} is not set up in this build.`;
}

/** Appends one query parameter as the table says: a URI component or as it is. */
export function queryText(params: readonly Param[]): string {
  return params.map(([name, value, encode]) => `${name}=${encode ? encodeURIComponent(value) : value}`).join('&');
}
