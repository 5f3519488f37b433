// One provider's sign-in form (`ProviderFormState`), the map of them that a
// sign-in screen holds, and the part of it that may be kept in local
// storage. Passwords, access tokens, client secrets and sign-in results
// never reach storage: only the ten fields of STORED_FIELDS are written,
// and only those are read back.

import { GODADDY_MAIL_DOMAIN, HOSTINGER_MAIL_DOMAIN } from '../catalogues/migrationTargets';
import { DEFAULT_ZOHO_REGION } from '../catalogues/zohoRegions';
import type { SignInResult } from '../wizard/types';

/** "standard": password sign-in; "modern": the password field holds an OAuth access token. */
export type AuthMode = 'standard' | 'modern';

/** The fields every provider form has (the migration side adds its own). */
export interface ProviderFormFields {
  /** Account address, sent as the user name. */
  email: string;
  /** Password or app password; after a browser sign-in the access token. */
  password: string;
  authMode: AuthMode;
  tenantId: string;
  clientId: string;
  clientSecret: string;
  imapServer: string;
  /** As text. */
  imapPort: string;
  imapSsl: boolean;
  /** Id of a ZohoRegions row. */
  zohoRegion: string;
  hostingerDomain: string;
  godaddyDomain: string;
  exchangeDomain: string;
  isAuthenticated: boolean;
}

/** The source side's form: the fields and the last successful sign-in. */
export interface ProviderFormState extends ProviderFormFields {
  loginData: SignInResult | null;
}

export const PROVIDER_FORM_FIELD_DEFAULTS: Readonly<ProviderFormFields> = Object.freeze({
  email: '',
  password: '',
  authMode: 'standard',
  tenantId: '',
  clientId: '',
  clientSecret: '',
  imapServer: '',
  imapPort: '993',
  imapSsl: true,
  zohoRegion: DEFAULT_ZOHO_REGION,
  hostingerDomain: HOSTINGER_MAIL_DOMAIN,
  godaddyDomain: GODADDY_MAIL_DOMAIN,
  exchangeDomain: '',
  isAuthenticated: false,
});

export const PROVIDER_FORM_DEFAULTS: Readonly<ProviderFormState> = Object.freeze({
  ...PROVIDER_FORM_FIELD_DEFAULTS,
  loginData: null,
});

/** The fields that may be stored, in this order. */
export const STORED_FIELDS = [
  'email',
  'tenantId',
  'clientId',
  'imapServer',
  'imapPort',
  'imapSsl',
  'zohoRegion',
  'hostingerDomain',
  'godaddyDomain',
  'exchangeDomain',
] as const satisfies readonly (keyof ProviderFormFields)[];

export type StoredField = (typeof STORED_FIELDS)[number];
export type StoredForm = Pick<ProviderFormFields, StoredField>;

export type FormMap<F extends ProviderFormFields = ProviderFormState> = Readonly<Record<string, F>>;

/** A provider's state: its entry, or the defaults when it has none. */
export function formOf<F extends ProviderFormFields>(forms: FormMap<F>, provider: string, defaults: F): F {
  return Object.prototype.hasOwnProperty.call(forms, provider) ? forms[provider] : defaults;
}

/** The map with `patch` laid over the provider's entry (or the defaults). */
export function patchForm<F extends ProviderFormFields>(
  forms: FormMap<F>,
  provider: string,
  patch: Partial<F>,
  defaults: F,
): FormMap<F> {
  return { ...forms, [provider]: { ...formOf(forms, provider, defaults), ...patch } };
}

/** The stored part of every entry. */
export function storedForms(forms: FormMap<ProviderFormFields>): Record<string, StoredForm> {
  const out: Record<string, StoredForm> = {};
  for (const [provider, form] of Object.entries(forms)) {
    out[provider] = Object.fromEntries(STORED_FIELDS.map((field) => [field, form[field]])) as unknown as StoredForm;
  }
  return out;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * A stored map read back: each entry's stored fields (of the right type)
 * laid over the defaults; everything else is ignored, so every entry comes
 * back signed out, in "standard" mode, with an empty password.
 */
export function formsFromStored<F extends ProviderFormFields>(stored: unknown, defaults: F): FormMap<F> {
  const out: Record<string, F> = {};
  if (!isRecord(stored)) {
    return out;
  }
  for (const [provider, entry] of Object.entries(stored)) {
    const form = { ...defaults };
    if (isRecord(entry)) {
      for (const field of STORED_FIELDS) {
        const value = entry[field];
        if (typeof value === typeof defaults[field]) {
          (form as Record<string, unknown>)[field] = value;
        }
      }
    }
    out[provider] = form;
  }
  return out;
}

/** JSON text parsed, or undefined when absent or unreadable. */
export function parseStored(text: string | null): unknown {
  if (text === null || text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}
