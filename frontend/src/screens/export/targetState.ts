// The sign-in form state of each migration target, how it is kept in local
// storage (never a password, client secret or sign-in record), the rule that
// derives a target's server from its catalogue row and its fields, and the
// checks and arguments of "Connect Account".

import { GODADDY_MAIL_DOMAIN, HOSTINGER_MAIL_DOMAIN, targetById } from '../../catalogues/migrationTargets';
import { zohoRegion } from '../../catalogues/zohoRegions';
import type { ConnectionRecord } from '../../services/records';
import {
  formOf,
  formsFromStored,
  parseStored,
  patchForm,
  PROVIDER_FORM_FIELD_DEFAULTS,
  storedForms,
  type FormMap,
  type ProviderFormFields,
} from '../../signin/providerForm';

/** A target's form: the fields every provider form has, and the target side's own. */
export interface TargetFormState extends ProviderFormFields {
  /** The detected Thunderbird profile folder; empty when none. */
  thunderbirdPath: string;
  /** The connection record of the last successful sign-in. */
  resultData: ConnectionRecord | null;
}

export const TARGET_FORM_DEFAULTS: Readonly<TargetFormState> = Object.freeze({
  ...PROVIDER_FORM_FIELD_DEFAULTS,
  thunderbirdPath: '',
  resultData: null,
});

/** Target id -> form state; a target without an entry has the defaults. */
export type TargetStates = FormMap<TargetFormState>;

export function targetState(states: TargetStates, id: string): TargetFormState {
  return formOf(states, id, TARGET_FORM_DEFAULTS);
}

/** Lays the patch over the target's entry (or the defaults); other entries stay. */
export function patchTarget(states: TargetStates, id: string, patch: Partial<TargetFormState>): TargetStates {
  return patchForm(states, id, patch, TARGET_FORM_DEFAULTS);
}

export const TARGET_STATES_KEY = 'migration_provider_states';

// Besides the stored fields of every provider form: the Thunderbird profile,
// and for Thunderbird whether it is active (a detected profile stays active
// across restarts). Never a password, client secret or sign-in record.
const THUNDERBIRD = 'thunderbird';

/** The stored map as JSON text. */
export function serializeTargetStates(states: TargetStates): string {
  const stored: Record<string, Record<string, unknown>> = storedForms(states);
  for (const [id, state] of Object.entries(states)) {
    stored[id].thunderbirdPath = state.thunderbirdPath;
    if (id === THUNDERBIRD) {
      stored[id].isAuthenticated = state.isAuthenticated;
    }
  }
  return JSON.stringify(stored);
}

/**
 * The map read back: each entry's stored fields of the right type over the
 * defaults, so every target comes back signed out with an empty password,
 * but a detected Thunderbird profile active. Text that is not a JSON object
 * gives an empty map.
 */
export function parseTargetStates(text: string | null): TargetStates {
  const stored = parseStored(text);
  const states: Record<string, TargetFormState> = { ...formsFromStored(stored, TARGET_FORM_DEFAULTS) };
  for (const id of Object.keys(states)) {
    const entry = (stored as Record<string, Record<string, unknown> | undefined>)[id];
    const patch: Partial<TargetFormState> = {};
    if (typeof entry?.thunderbirdPath === 'string') {
      patch.thunderbirdPath = entry.thunderbirdPath;
    }
    if (id === THUNDERBIRD && typeof entry?.isAuthenticated === 'boolean') {
      patch.isAuthenticated = entry.isAuthenticated;
    }
    states[id] = { ...states[id], ...patch };
  }
  return states;
}

export function loadTargetStates(storage: Pick<Storage, 'getItem'>): TargetStates {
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
