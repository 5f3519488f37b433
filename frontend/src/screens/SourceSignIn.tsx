// Step "auth": pick the source provider and sign in to the source account.
import type { BackupMode, BatchAccount, SignInResult } from '../wizard/types';
import { Placeholder } from './Placeholder';

export interface SourceSignInProps {
  /** The sign-in result handler: moves on in single mode, queues the account in batch mode. */
  onLogin(provider: string, result: SignInResult): void;
  /** Reports the signed-in account (or none after a sign-out) for Next to take. */
  onAuthSuccess(result: SignInResult | null): void;
  isDarkMode: boolean;
  selectedProvider: string;
  setSelectedProvider(provider: string): void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  /** Appends imported accounts, skipping addresses queued before the import. */
  onBulkImport(accounts: BatchAccount[]): void;
}

export function SourceSignIn(_props: SourceSignInProps) {
  return <Placeholder name="SourceSignIn" />;
}
