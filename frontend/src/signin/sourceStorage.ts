// The source screen's two local-storage keys. Both hold only the stored
// part of the form map (see providerForm.ts).

import { readStorage, writeStorage } from '../shell/theme';
import {
  formsFromStored,
  parseStored,
  PROVIDER_FORM_DEFAULTS,
  storedForms,
  type FormMap,
} from './providerForm';

/** The form map, rewritten after every change. */
export const AUTH_STATES_KEY = 'auth_provider_states';
/** `{ providerCredentials, lastProvider }`, written after every password sign-in. */
export const LAST_SIGN_IN_KEY = 'vantorel_imap_v2';

export interface StorageAccess {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export const pageStorage: StorageAccess = { read: readStorage, write: writeStorage };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The map a new visit of the step starts with: the map of the last password
 * sign-in when one was saved, else the map of AUTH_STATES_KEY. Unreadable
 * values count as absent.
 */
export function loadSourceForms(storage: StorageAccess = pageStorage): FormMap {
  const last = parseStored(storage.read(LAST_SIGN_IN_KEY));
  if (isObject(last) && isObject(last.providerCredentials)) {
    return formsFromStored(last.providerCredentials, PROVIDER_FORM_DEFAULTS);
  }
  return formsFromStored(parseStored(storage.read(AUTH_STATES_KEY)), PROVIDER_FORM_DEFAULTS);
}

export function saveSourceForms(forms: FormMap, storage: StorageAccess = pageStorage): void {
  storage.write(AUTH_STATES_KEY, JSON.stringify(storedForms(forms)));
}

export function saveLastSignIn(forms: FormMap, provider: string, storage: StorageAccess = pageStorage): void {
  storage.write(LAST_SIGN_IN_KEY, JSON.stringify({ providerCredentials: storedForms(forms), lastProvider: provider }));
}
