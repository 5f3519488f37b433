// Saving the CSV template and importing a CSV file, through the page
// services (save and open dialogs, whole-file write and read, message box).

import { CSV_TEMPLATE, readBatchCsv, rejectionReport, TEMPLATE_FILE_NAME, type RejectedRow } from './csv';
import type { BatchAccount } from '../wizard/types';

export const CSV_FILTERS = [{ name: 'CSV', extensions: ['csv'] }];

export const TEMPLATE_SAVE_FAILED = 'Failed to save template file.';
export const IMPORT_FAILED = 'Failed to import CSV. Please ensure it follows the template format.';

export interface BatchFileServices {
  save(options: { defaultPath: string; filters: typeof CSV_FILTERS }): Promise<string | null>;
  open(options: { filters: typeof CSV_FILTERS }): Promise<string | null>;
  readFile(path: string): Promise<Uint8Array>;
  writeFile(path: string, data: Uint8Array): Promise<void>;
  message(text: string, options: { title: string; kind: 'info' | 'warning' }): Promise<void>;
}

/**
 * Asks where to save the template and writes it there. Answers the error
 * line's text when a step failed, null otherwise (also when cancelled).
 */
export async function saveTemplate(services: BatchFileServices): Promise<string | null> {
  try {
    const path = await services.save({ defaultPath: TEMPLATE_FILE_NAME, filters: CSV_FILTERS });
    if (path === null) return null;
    await services.writeFile(path, new TextEncoder().encode(CSV_TEMPLATE));
    await services.message(`The CSV template has been successfully saved to:\n\n${path}`, {
      title: 'Template Downloaded',
      kind: 'info',
    });
    return null;
  } catch (error) {
    console.error('Save failed:', error);
    return TEMPLATE_SAVE_FAILED;
  }
}

export type ImportOutcome =
  | { kind: 'cancelled' }
  | { kind: 'imported'; accounts: BatchAccount[]; rejected: RejectedRow[] }
  | { kind: 'failed'; alert: string };

/**
 * Asks for one CSV file and reads its accounts (possibly none).
 * `running` is told when the reading starts and when it has ended.
 */
export async function importCsv(
  services: BatchFileServices,
  running: (busy: boolean) => void,
): Promise<ImportOutcome> {
  let path: string | null;
  try {
    path = await services.open({ filters: CSV_FILTERS });
  } catch (error) {
    console.error('Import failed:', error);
    return { kind: 'failed', alert: IMPORT_FAILED };
  }
  if (typeof path !== 'string') return { kind: 'cancelled' };
  running(true);
  try {
    return { kind: 'imported', ...readBatchCsv(await services.readFile(path)) };
  } catch (error) {
    console.error('Import failed:', error);
    return { kind: 'failed', alert: IMPORT_FAILED };
  } finally {
    running(false);
  }
}

export const REJECTED_ROWS_TITLE = 'Some Rows Not Imported';

/** Tells the user once which rows of an import were left out and why. */
export async function reportRejectedRows(services: BatchFileServices, rejected: readonly RejectedRow[], imported: number) {
  if (rejected.length === 0) return;
  try {
    await services.message(rejectionReport(rejected, imported), { title: REJECTED_ROWS_TITLE, kind: 'warning' });
  } catch (error) {
    console.error('Import report failed:', error);
  }
}
