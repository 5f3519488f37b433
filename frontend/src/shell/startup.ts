// What the page does once after its first display.

import { readStorage, writeStorage } from './theme';

export const FIRST_RUN_KEY = 'has_run_before';

/**
 * Opens the first-run page when the page has never run before. The mark is
 * stored before the page is opened, so it opens once, even when opening
 * fails. Answers whether it asked to open the page.
 */
export function openFirstRunPage(open: (url: string) => Promise<unknown>, url: string): boolean {
  if (readStorage(FIRST_RUN_KEY)) {
    return false;
  }
  writeStorage(FIRST_RUN_KEY, 'true');
  try {
    open(url).catch((error: unknown) => console.error('Could not open the first-run page:', error));
  } catch (error) {
    console.error('Could not open the first-run page:', error);
  }
  return true;
}
