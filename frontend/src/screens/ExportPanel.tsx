// Step "export": export formats or a migration target, the options, and the run.
import type { BackupMode, BatchAccount, ConnectionRecord } from '../wizard/types';
import { Placeholder } from './Placeholder';

export interface ExportPanelProps {
  sourceCredentials: ConnectionRecord | null;
  /** The `name` of every selected folder, in list order. */
  selectedFolders: string[];
  /** Tells the shell that a job started or ended (Back is locked meanwhile). */
  onExecutingChange(executing: boolean): void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
}

export function ExportPanel(_props: ExportPanelProps) {
  return <Placeholder name="ExportPanel" />;
}
