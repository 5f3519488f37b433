// The Info line of the export screen's current choice: written when the
// screen shows and whenever the tab, the format or the target changes.

import { useEffect } from 'react';
import { log } from '../../services';
import type { ExportTab } from './options';

export function useChoiceLog(tab: ExportTab, formatId: string | null, targetId: string) {
  const choice = tab === 'export' ? `Format chosen for export: ${formatId ?? ''}` : `Email client chosen for migration: ${targetId}`;
  useEffect(() => void log.info(choice), [choice]);
}
