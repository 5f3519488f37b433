// Step "preview": the folder tree, the message list and the folder selection.
import type { Dispatch, SetStateAction } from 'react';
import type { BackupMode, BatchAccount, ConnectionRecord, EmailPreview, FolderEntry } from '../wizard/types';
import { Placeholder } from './Placeholder';

export interface FolderPreviewProps {
  folders: FolderEntry[];
  setFolders: Dispatch<SetStateAction<FolderEntry[]>>;
  emails: EmailPreview[];
  setEmails: Dispatch<SetStateAction<EmailPreview[]>>;
  /** The signed-in source account. */
  credentials: ConnectionRecord | null;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  setBatchAccounts: Dispatch<SetStateAction<BatchAccount[]>>;
}

export function FolderPreview(_props: FolderPreviewProps) {
  return <Placeholder name="FolderPreview" />;
}
