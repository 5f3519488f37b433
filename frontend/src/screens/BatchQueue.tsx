// Step "batch": the queue of accounts of batch mode.
import type { BatchAccount } from '../wizard/types';
import { Placeholder } from './Placeholder';

export interface BatchQueueProps {
  accounts: BatchAccount[];
  /** Removes the entry at that position. */
  onRemove(index: number): void;
  /** Back to the sign-in step to add another account. */
  onAddMore(): void;
  /** Empties the queue. */
  onClear(): void;
}

export function BatchQueue(_props: BatchQueueProps) {
  return <Placeholder name="BatchQueue" />;
}
