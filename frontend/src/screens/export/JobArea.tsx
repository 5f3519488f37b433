// The lower area of the export screen, under both columns: the progress of
// a running job, and (while no job runs) the action row the runner fills.
// On the migration tab it stays inactive until the target is signed in.

import type { ReactNode } from 'react';
import type { ProgressState } from '../../services/records';
import type { ExportTab } from './options';

export interface JobAreaProps {
  tab: ExportTab;
  executing: boolean;
  progress: ProgressState | null;
  /** Drawn at a fifth of its opacity and deaf to the pointer. */
  inactive: boolean;
  /** The action row, shown while no job executes. */
  actions?: ReactNode;
}

/** The progress label: the folder (or "Initializing...") before the first item, then the verb and the folder. */
export function progressLabel(tab: ExportTab, progress: ProgressState): string {
  if (progress.current === 0) {
    return progress.folder || 'Initializing...';
  }
  return `${tab === 'export' ? 'Exporting' : 'Migrating'} ${progress.folder}`;
}

function ProgressDisplay({ tab, progress }: { tab: ExportTab; progress: ProgressState }) {
  const share = progress.total > 0 ? Math.min(progress.current / progress.total, 1) : 0;
  return (
    <div className="rounded-xl border border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900 px-4 py-3 shadow-sm" data-testid="job-progress">
      <div className="mb-2 flex items-center justify-between gap-3">
        <span className="min-w-0 truncate text-xs font-semibold text-brand-primary">{progressLabel(tab, progress)}</span>
        <span className="shrink-0 font-mono text-xs text-brand-text-muted">
          {progress.current} / {progress.total}
        </span>
      </div>
      <div className="h-1.5 overflow-hidden rounded-full bg-brand-border">
        <div className="h-full rounded-full bg-brand-accent transition-all" style={{ width: `${share * 100}%` }} />
      </div>
    </div>
  );
}

export function JobArea({ tab, executing, progress, inactive, actions }: JobAreaProps) {
  const content = executing ? progress && <ProgressDisplay tab={tab} progress={progress} /> : actions;
  if (!content) {
    return null;
  }
  return (
    <div
      data-testid="job-area"
      aria-disabled={inactive || undefined}
      className={`shrink-0 ${inactive ? 'pointer-events-none opacity-20' : ''}`}
    >
      {content}
    </div>
  );
}
