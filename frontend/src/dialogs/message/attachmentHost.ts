// The attachment commands of the message dialog, for the account and
// folder the row was shown under.

import { commands } from '../../services';
import type { ConnectionRecord } from '../../services/records';

export interface AttachmentPlace {
  credentials: ConnectionRecord;
  folder: string;
  /** The row's `id`. */
  uid: string;
}

/** The attachment's bytes as base64 text. */
export const attachmentPreview = (at: AttachmentPlace, filename: string): Promise<string> =>
  commands.getAttachmentPreview(at.credentials, at.folder, at.uid, filename);

/** The path of the file written to Downloads. */
export const downloadAttachment = (at: AttachmentPlace, filename: string): Promise<string> =>
  commands.downloadAttachment(at.credentials, at.folder, at.uid, filename);
