// The sign-in form state of each migration target, how it is kept in local
// storage (never a password, client secret or sign-in record), the rule that
// derives a target's server from its catalogue row and its fields, and the
// checks and arguments of "Connect Account".

import { GODADDY_MAIL_DOMAIN, HOSTINGER_MAIL_DOMAIN, targetById } from '../../catalogues/migrationTargets';
import { DEFAULT_ZOHO_REGION, zohoRegion } from '../../catalogues/zohoRegions';
import type { ConnectionRecord } from '../../services/records';

export interface TargetFormState {
  email: string;
  /** Password or app password; the access token after a browser sign-in. */
  password: string;
  /** "standard" after a password sign-in, "modern" after an Office 365 or browser sign-in. */
  authMode: string;
  tenantId: string;
  clientId: string;
  clientSecret: string;
  imapServer: string;
  /** Decimal text. */
  imapPort: string;
  imapSsl: boolean;
  zohoRegion: string;
  hostingerDomain: string;
  godaddyDomain: string;
  exchangeDomain: string;
  /** The detected Thunderbird profile folder; empty when none. */
  thunderbirdPath: string;
  /** Signed in; for Thunderbird, a profile path is held. */
  isAuthenticated: boolean;
  /** The connection record of the last successful sign-in. */
  resultData: ConnectionRecord | null;
}

export const TARGET_FORM_DEFAULTS: Readonly<TargetFormState> = Object.freeze({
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
  thunderbirdPath: '',
  isAuthenticated: false,
  resultData: null,
});

/** Target id -> form state; a target without an entry has the defaults. */
export type TargetStates = Readonly<Record<string, TargetFormState>>;

export function targetState(states: TargetStates, id: string): TargetFormState {
  return states[id] ?? { ...TARGET_FORM_DEFAULTS };
}

/** Lays the patch over the target's entry (or the defaults); other entries stay. */
export function patchTarget(states: TargetStates, id: string, patch: Partial<TargetFormState>): TargetStates {
  return { ...states, [id]: { ...targetState(states, id), ...patch } };
}

export const TARGET_STATES_KEY = 'migration_provider_states';

// What is kept of a state between openings: no password, client secret or
// sign-in record (they carry passwords, tokens and secrets), no auth mode.
const STORED_FIELDS = [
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
  'thunderbirdPath',
] as const satisfies readonly (keyof TargetFormState)[];

type StoredField = (typeof STORED_FIELDS)[number] | 'isAuthenticated';

// A detected Thunderbird profile stays active across restarts.
function storedFields(id: string): readonly StoredField[] {
  return id === 'thunderbird' ? [...STORED_FIELDS, 'isAuthenticated'] : STORED_FIELDS;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The stored map as JSON text. */
export function serializeTargetStates(states: TargetStates): string {
  const stored: Record<string, Partial<Record<StoredField, unknown>>> = {};
  for (const [id, state] of Object.entries(states)) {
    stored[id] = Object.fromEntries(storedFields(id).map((field) => [field, state[field]]));
  }
  return JSON.stringify(stored);
}

/**
 * The map read back: each entry over the defaults, only its stored fields,
 * and of those only values of the right type. Text that is not a JSON
 * object gives an empty map.
 */
export function parseTargetStates(text: string | null): Record<string, TargetFormState> {
  let parsed: unknown;
  try {
    parsed = text === null ? null : JSON.parse(text);
  } catch {
    return {};
  }
  if (!isRecord(parsed)) {
    return {};
  }
  const states: Record<string, TargetFormState> = {};
  for (const [id, entry] of Object.entries(parsed)) {
    if (!isRecord(entry)) {
      continue;
    }
    const state: TargetFormState = { ...TARGET_FORM_DEFAULTS };
    for (const field of storedFields(id)) {
      if (typeof entry[field] === typeof TARGET_FORM_DEFAULTS[field]) {
        (state as unknown as Record<string, unknown>)[field] = entry[field];
      }
    }
    states[id] = state;
  }
  return states;
}

export function loadTargetStates(storage: Pick<Storage, 'getItem'>): Record<string, TargetFormState> {
  try {
    return parseTargetStates(storage.getItem(TARGET_STATES_KEY));
  } catch {
    return {};
  }
}

export function saveTargetStates(storage: Pick<Storage, 'setItem'>, states: TargetStates): void {
  try {
    storage.setItem(TARGET_STATES_KEY, serializeTargetStates(states));
  } catch (error) {
    console.error('Could not store the target form states:', error);
  }
}

const FIXED_PORT = '993';

/**
 * The automatic server rule: what the target's server, port and TLS flag
 * become from its catalogue row and its region or domain fields; null when
 * they are right already. Domains are used as typed.
 */
export function serverRulePatch(id: string, state: TargetFormState): Partial<TargetFormState> | null {
  const row = targetById(id);
  if (row?.server !== undefined && row.port !== undefined) {
    let server = row.server;
    if (id === 'zoho') {
      server = zohoRegion(state.zohoRegion).server;
    } else if (id === 'hostinger') {
      server = `imap.${state.hostingerDomain || HOSTINGER_MAIL_DOMAIN}`;
    } else if (id === 'godaddy') {
      server = `imap.${state.godaddyDomain || GODADDY_MAIL_DOMAIN}`;
    }
    if (state.imapServer !== server || state.imapPort !== row.port) {
      return { imapServer: server, imapPort: row.port, imapSsl: row.ssl ?? true };
    }
    return null;
  }
  if (id !== 'zimbra' && id !== 'lotus_notes' && id !== 'exchange') {
    return null;
  }
  const patch: Partial<TargetFormState> = {};
  if (state.imapPort !== FIXED_PORT || state.imapSsl !== true) {
    patch.imapPort = FIXED_PORT;
    patch.imapSsl = true;
  }
  // An empty domain leaves the last built server.
  if (id === 'exchange' && state.exchangeDomain !== '' && state.imapServer !== `mail.${state.exchangeDomain}`) {
    patch.imapServer = `mail.${state.exchangeDomain}`;
  }
  return Object.keys(patch).length > 0 ? patch : null;
}

export const MISSING_CREDENTIALS = 'Please enter your email and password.';
export const MISSING_OAUTH_DETAILS = 'Please fill in all OAuth details (Tenant ID, Client ID, Client Secret).';

/** "Connect Account": the refusal text, or the arguments of `login_imap`. */
export function signInRequest(id: string, state: TargetFormState): { error: string } | { args: ConnectionRecord } {
  const email = state.email.trim();
  const password = (state.password ?? '').trim();
  const office365 = id === 'office365';
  if (email === '' || (!office365 && password === '')) {
    return { error: MISSING_CREDENTIALS };
  }
  if (office365 && (state.tenantId === '' || state.clientId === '' || state.clientSecret === '')) {
    return { error: MISSING_OAUTH_DETAILS };
  }
  // Neither is checked further: the host's refusal is shown as it comes.
  const server = state.imapServer.trim() || targetById(id)?.server || '';
  const port = state.imapPort === '' ? 993 : Number.parseInt(state.imapPort, 10);
  return {
    args: {
      server,
      port,
      user: email,
      pass: password,
      useSsl: state.imapSsl,
      tenantId: office365 ? state.tenantId : null,
      clientId: office365 ? state.clientId : null,
      clientSecret: office365 ? state.clientSecret : null,
    },
  };
}

/** Merged into the target's state when `login_imap` accepted the sign-in. */
export function signedInPatch(id: string, args: ConnectionRecord): Partial<TargetFormState> {
  return { isAuthenticated: true, authMode: id === 'office365' ? 'modern' : 'standard', resultData: args };
}

/** "Logout" and "Reset": the form comes back with everything else still filled in. */
export const SIGNED_OUT_PATCH: Readonly<Partial<TargetFormState>> = Object.freeze({
  isAuthenticated: false,
  resultData: null,
  thunderbirdPath: '',
});

export const DESTINATION_PRESETS: readonly string[] = ['Vantorel_Migration', 'Restored_Emails', 'Company_Archive', 'Old_Mailbox_Sync'];
export const DEFAULT_DESTINATION = 'Vantorel_Migration';
