// Batch mode: an account imported from a CSV file has no folder list until
// it signs in. The folder step signs it in with its own credentials the
// first time the account is shown, and keeps the folders (or the host's
// refusal) in its queue entry, so coming back to the step asks again only
// when the user says so.

import { useCallback, useEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import { commands, errorText } from '../../services';
import { needsFolderList, withSignInOutcome, type SignInOutcome } from '../../wizard/rules';
import type { BatchAccount } from '../../wizard/types';

export function useImportedFolders(
  account: BatchAccount | null,
  index: number,
  setBatchAccounts: Dispatch<SetStateAction<BatchAccount[]>>,
): { retry(): void } {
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
        setBatchAccounts((queue) => withSignInOutcome(queue, index, email, outcome));
      });
  }, [account, index, setBatchAccounts]);

  const email = account?.email;
  const retry = useCallback(() => {
    if (email !== undefined) {
      setBatchAccounts((queue) => withSignInOutcome(queue, index, email, 'retry'));
    }
  }, [email, index, setBatchAccounts]);

  return { retry };
}
