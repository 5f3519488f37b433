// Light or dark: chosen once at load from the stored choice or, when none
// is stored, from the system's colour scheme; afterwards only the title
// bar's toggle changes it. The class "dark" on the root element selects the
// dark tokens; the choice is stored under "theme" ("dark" or "light").

import { useLayoutEffect, useState } from 'react';

export const THEME_KEY = 'theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

/** Dark when stored "dark"; with nothing stored (absent or empty), the system's scheme; otherwise light. */
export function initialDarkMode(stored: string | null, systemDark: boolean): boolean {
  if (stored === 'dark') {
    return true;
  }
  if (stored === null || stored === '') {
    return systemDark;
  }
  return false;
}

// A storage that cannot be read counts as holding nothing.
export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (error) {
    console.error(`Could not store ${key}:`, error);
  }
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function applyTheme(dark: boolean): void {
  document.documentElement.classList.toggle('dark', dark);
  writeStorage(THEME_KEY, dark ? 'dark' : 'light');
}

/** The theme of the page: [isDarkMode, toggle]. */
export function useTheme(): [boolean, () => void] {
  const [isDarkMode, setDarkMode] = useState(() => initialDarkMode(readStorage(THEME_KEY), systemPrefersDark()));
  // Before the first paint, so the page never flashes the other theme.
  useLayoutEffect(() => applyTheme(isDarkMode), [isDarkMode]);
  return [isDarkMode, () => setDarkMode((dark) => !dark)];
}
