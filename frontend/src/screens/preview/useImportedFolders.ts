// Batch mode: an account imported from a CSV file has no folder list until
// it signs in. The folder step signs it in with its own credentials the
// first time the account is shown, and keeps the folders (or the host's
// refusal) in its queue entry, so coming back to the step asks again only
// when the user says so.

import { useCallback, useEffect, useRef } from 'react';
import { commands, errorText } from '../../services';
import { needsFolderList, type SignInOutcome } from '../../wizard/rules';
import type { BatchAccount } from '../../wizard/types';

export function useImportedFolders(
  account: BatchAccount | null,
  index: number,
  onOutcome: (index: number, email: string, outcome: SignInOutcome) => void,
): { retry(): void } {
  const report = useRef(onOutcome);
  report.current = onOutcome;
  // Sign-ins under way, by position and address: one at a time per entry.
  const pending = useRef(new Set<string>());

  useEffect(() => {
    if (account === null || !needsFolderList(account)) {
      return;
    }
    const { email, credentials } = account;
    const key = `${index}\u0000${email}`;
    if (pending.current.has(key)) {
      return;
    }
    pending.current.add(key);
    commands
      .loginImap(credentials)
      .then(
        (folders): SignInOutcome => ({ folders }),
        (error: unknown): SignInOutcome => ({ error: errorText(error) }),
      )
      .then((outcome) => {
        pending.current.delete(key);
        report.current(index, email, outcome);
      });
  }, [account, index]);

  const email = account?.email;
  const retry = useCallback(() => {
    if (email !== undefined) {
      report.current(index, email, 'retry');
    }
  }, [email, index]);

  return { retry };
}
