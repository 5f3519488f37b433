// Web and mail addresses outside the app open with the system's default
// application through the opener service (which checks the scheme), never
// inside the web view; a failure is ignored.

import { opener } from '../services';

export function openExternal(url: string): void {
  opener.openUrl(url).catch((error: unknown) => console.error(`Could not open ${url}:`, error));
}
