// The message dialog of the folder view: the row it shows, and the row's
// details as `fetch_email_details` answers them. Only the answer for the row
// still shown is taken.

import { useRef, useState } from 'react';
import { commands } from '../../services';
import type { ConnectionRecord, EmailDetails, EmailPreview } from '../../services/records';

export interface MessageDetailsState {
  open: boolean;
  header: EmailPreview | null;
  details: EmailDetails | null;
  loading: boolean;
  /** The folder and account the row was shown under. */
  folder: string;
  credentials: ConnectionRecord | null;
}

const CLOSED: MessageDetailsState = { open: false, header: null, details: null, loading: false, folder: '', credentials: null };

export function useMessageDetails() {
  const [dialog, setDialog] = useState<MessageDetailsState>(CLOSED);
  const request = useRef(0);

  const openMessage = (row: EmailPreview, account: ConnectionRecord | null, folder: string) => {
    const asked = ++request.current;
    setDialog({ open: true, header: row, details: null, loading: account !== null, folder, credentials: account });
    if (account === null) {
      return;
    }
    const settle = (details: EmailDetails | null) => {
      if (request.current === asked) {
        setDialog((state) => ({ ...state, details, loading: false }));
      }
    };
    commands.fetchEmailDetails(account, folder, row.id).then(settle, () => settle(null));
  };

  const closeMessage = () => {
    request.current += 1;
    setDialog((state) => ({ ...state, open: false }));
  };

  return { dialog, openMessage, closeMessage };
}
