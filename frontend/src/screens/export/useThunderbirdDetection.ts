// "Detect" on the Thunderbird target: the default profile's local folders
// from the host, or a message box with the host's text.

import { useCallback } from 'react';
import { commands, dialog, errorText } from '../../services';

/** `onFound` gets the profile's "Mail/Local Folders" path. */
export function useThunderbirdDetection(onFound: (profile: string) => void) {
  return useCallback(async () => {
    try {
      onFound(await commands.detectThunderbirdPath());
    } catch (error) {
      const text = errorText(error) || 'Could not detect Thunderbird profile.';
      dialog.message(text, { title: 'Thunderbird', kind: 'error' }).catch((failure: unknown) => {
        console.error('Could not show the message box:', failure, text);
      });
    }
  }, [onFound]);
}
