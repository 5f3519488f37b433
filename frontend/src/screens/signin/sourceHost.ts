// What the source screen asks of the host: the password sign-in, and the
// dialogs and files of the batch template and import.

import type { BatchFileServices } from '../../batch/batchFiles';
import { commands, dialog, errorText, fs } from '../../services';
import type { ConnectionRecord, ImapFolder } from '../../services/records';

export const batchFiles: BatchFileServices = {
  save: (options) => dialog.save(options),
  open: (options) => dialog.open(options),
  readFile: (path) => fs.readFile(path),
  writeFile: (path, data) => fs.writeFile(path, data),
  message: (text, options) => dialog.message(text, options),
};

/** Signs in with the account's password; answers its folders. */
export const signInWithPassword = (account: ConnectionRecord): Promise<ImapFolder[]> => commands.loginImap(account);

export { errorText };
