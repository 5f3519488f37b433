// The end of a browser sign-in, once the code is in: exchange, the
// account's address, the IMAP sign-in with the access token, and what the
// side records. Pure apart from the services passed in.

import type { ProviderRow } from '../catalogues/providerRow';
import { zohoRegion } from '../catalogues/zohoRegions';
import type { ExchangeOauthTokenArgs, OauthTokenAnswer } from '../services/commands';
import type { ConnectionRecord, ImapFolder } from '../services/records';
import type { ProviderFormFields } from '../signin/providerForm';
import { addressFromIdToken } from './idToken';
import { PROVIDER_FLOWS, type BrowserSignInProvider } from './providers';
import type { PendingSignIn } from './request';
import type { OAuthConfiguration } from './settings';

/** What the flow needs of the host and the network. */
export interface SignInServices {
  exchangeOauthToken(args: ExchangeOauthTokenArgs): Promise<OauthTokenAnswer>;
  loginImap(account: ConnectionRecord): Promise<ImapFolder[]>;
  /** GET with "Authorization: Bearer {token}", the answer read as JSON; rejects with a readable error. */
  getJson(url: string, accessToken: string): Promise<unknown>;
}

/** The form values the flow reads, as they are when the answer arrives. */
export interface SignInFormValues {
  email: string;
  zohoRegion: string;
}

export interface CompletionInput {
  pending: PendingSignIn;
  code: string;
  config: OAuthConfiguration;
  /** The provider's catalogue row (server, port, TLS); Zoho takes its server from the region. */
  row: Pick<ProviderRow, 'server' | 'port' | 'ssl'> | undefined;
  form: SignInFormValues;
}

/** The form fields a browser sign-in sets on the provider's form state. */
export type BrowserSignInFields = Pick<
  ProviderFormFields,
  'email' | 'password' | 'tenantId' | 'clientId' | 'clientSecret' | 'imapServer' | 'imapPort' | 'imapSsl'
> & { isAuthenticated: true; authMode: 'modern' };

export interface BrowserSignInResult {
  provider: BrowserSignInProvider;
  /** The record `login_imap` signed in with, plus `refreshToken` when the provider sent one. */
  connection: ConnectionRecord;
  /** The folder list `login_imap` answered. */
  folders: ImapFolder[];
  /** The patch of the provider's form state. */
  fields: BrowserSignInFields;
}

/** A failure of the flow; `raisedByPage` when the page itself found the fault (not a host or web error). */
export class SignInError extends Error {
  readonly raisedByPage: boolean;
  constructor(message: string, raisedByPage: boolean) {
    super(message);
    this.name = 'SignInError';
    this.raisedByPage = raisedByPage;
  }
}

/** The user-information request of the page: GET with the bearer token, JSON answer. */
export async function getJsonWithBearer(url: string, accessToken: string): Promise<unknown> {
  const response = await fetch(url, { headers: { Authorization: `Bearer ${accessToken}` } });
  if (!response.ok) {
    throw new Error(`User information request failed: HTTP ${response.status}`);
  }
  return response.json();
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The first non-empty text among `keys` of a JSON answer. */
function firstText(answer: unknown, keys: readonly string[]): string | null {
  if (!answer || typeof answer !== 'object') {
    return null;
  }
  for (const key of keys) {
    const value = text((answer as Record<string, unknown>)[key]);
    if (value) {
      return value;
    }
  }
  return null;
}

async function findAddress(
  services: SignInServices,
  input: CompletionInput,
  answer: OauthTokenAnswer,
  accessToken: string | null,
): Promise<string | null> {
  const { addresses } = input.config;
  switch (PROVIDER_FLOWS[input.pending.provider].address) {
    case 'form':
      return text(input.form.email);
    case 'yahoo':
      if (!accessToken) return null;
      try {
        return firstText(await services.getJson(`${addresses.yahooLogin}/openid/v1/userinfo`, accessToken), [
          'email',
          'sub',
        ]);
      } catch {
        return null;
      }
    case 'google':
      return (
        addressFromIdToken(answer.id_token) ??
        (accessToken
          ? firstText(await services.getJson(`${addresses.googleApi}/oauth2/v2/userinfo`, accessToken), ['email'])
          : null)
      );
    case 'microsoft':
      return (
        addressFromIdToken(answer.id_token) ??
        (accessToken
          ? firstText(await services.getJson(`${addresses.graph}/v1.0/me`, accessToken), ['mail', 'userPrincipalName'])
          : null)
      );
  }
}

/**
 * Exchanges the code, finds the address, signs in over IMAP and answers
 * what to record. Rejects with the text to show behind "Token exchange
 * failed: " (a `SignInError` when the page found the fault itself).
 */
export async function completeBrowserSignIn(services: SignInServices, input: CompletionInput): Promise<BrowserSignInResult> {
  const { provider, codeVerifier } = input.pending;
  const flow = PROVIDER_FLOWS[provider];
  const { clients } = input.config;
  const clientId = flow.clientId(clients);
  const clientSecret = flow.clientSecret(clients);
  const region = input.form.zohoRegion;

  const answer = await services.exchangeOauthToken({
    provider: flow.exchangeProvider(region),
    code: input.code,
    clientId,
    clientSecret: clientSecret === '' ? null : clientSecret,
    redirectUri: clients.oauthRedirectUrl,
    tenantId: flow.exchangeTenant,
    codeVerifier,
  });
  if (answer.error) {
    throw new SignInError(String(answer.error_description || answer.error), true);
  }

  const accessToken = text(answer.access_token);
  const address = await findAddress(services, input, answer, accessToken);
  if (!address) {
    throw new SignInError(flow.noAddress, true);
  }
  if (!accessToken) {
    throw new SignInError(flow.noAccessToken, true);
  }

  const row = input.row ?? {};
  const server = provider === 'zoho' ? zohoRegion(region).server : (row.server ?? '');
  const port = Number.parseInt(row.port || '993', 10);
  const useSsl = row.ssl !== false;
  const account: ConnectionRecord = {
    server,
    port,
    user: address,
    pass: accessToken,
    useSsl,
    tenantId: flow.imapTenant(clients),
    clientId,
    clientSecret: clientSecret === '' ? null : clientSecret,
  };
  const folders = await services.loginImap(account);

  const refreshToken = text(answer.refresh_token);
  return {
    provider,
    connection: refreshToken ? { ...account, refreshToken } : account,
    folders,
    fields: {
      email: address,
      password: accessToken,
      isAuthenticated: true,
      authMode: 'modern',
      tenantId: flow.formTenant(clients),
      clientId,
      clientSecret,
      imapServer: server,
      imapPort: String(port),
      imapSsl: useSsl,
    },
  };
}
