// The lower area of the export screen, under both columns: while a job
// runs, the batch progress and the job's progress with Pause/Resume and
// Stop; otherwise the batch summary until it is dismissed, or the action
// row. On the migration tab it stays inactive until the target is signed in.

import { AlertCircle, CheckCircle2, Pause, Play, RefreshCw, Square } from 'lucide-react';
import type { ReactNode } from 'react';
import type { ProgressState } from '../../services/records';
import type { ExportTab } from './options';
import {
  jobButtonTitles,
  progressLabel,
  progressShare,
  resultText,
  type BatchProgress,
  type RunResult,
} from './runner';

export interface JobAreaProps {
  tab: ExportTab;
  executing: boolean;
  paused: boolean;
  progress: ProgressState | null;
  /** Shown above the progress in batch mode. */
  batch: BatchProgress | null;
  summary: RunResult[] | null;
  /** Drawn at a fifth of its opacity and deaf to the pointer. */
  inactive: boolean;
  onRun(): void;
  onPause(): void;
  onResume(): void;
  onStop(): void;
  onDismissSummary(): void;
  /** Further buttons of the action row ("Schedule", "Manage"), to the left of the action button; they show and hide with it. */
  actions?: ReactNode;
}

const PANEL = 'rounded-xl border border-brand-border bg-brand-card-bg px-4 py-3 shadow-sm dark:border-slate-800 dark:bg-slate-900';

function Bar({ share, className, thin = false }: { share: number | null; className: string; thin?: boolean }) {
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={share === null ? undefined : Math.round(share * 100)}
      data-indeterminate={share === null || undefined}
      className={`relative overflow-hidden rounded-full bg-slate-200 dark:bg-slate-800 ${thin ? 'h-1' : 'h-2'}`}
    >
      {share === null ? (
        <div className={`progress-indeterminate absolute inset-y-0 w-1/3 rounded-full ${className}`} />
      ) : (
        <div className={`h-full rounded-full transition-all ${className}`} style={{ width: `${share * 100}%` }} />
      )}
    </div>
  );
}

function JobButton(props: { title: string; onClick(): void; className: string; children: ReactNode }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      onClick={props.onClick}
      className={`flex h-8 w-8 items-center justify-center rounded-lg border transition-colors ${props.className}`}
    >
      {props.children}
    </button>
  );
}

function ProgressDisplay(props: { tab: ExportTab; progress: ProgressState; paused: boolean; onPause(): void; onResume(): void; onStop(): void }) {
  const { tab, progress, paused } = props;
  const titles = jobButtonTitles(tab);
  return (
    <div data-testid="job-progress" data-paused={paused || undefined}>
      <div className="mb-2.5 flex items-center gap-3">
        <span
          className={`h-2 w-2 shrink-0 rounded-full ${paused ? 'bg-yellow-500' : 'animate-pulse bg-brand-accent'}`}
          aria-hidden="true"
        />
        <span className="min-w-0 flex-1 truncate text-xs font-semibold text-brand-primary" data-testid="job-label">
          {progressLabel(tab, progress, paused)}
        </span>
        <span className="shrink-0 font-mono text-xs text-brand-text-muted" data-testid="job-count">
          {progress.current} / {progress.total}
        </span>
        <div className="flex shrink-0 items-center gap-1.5">
          {paused ? (
            <JobButton
              title={titles.resume}
              onClick={props.onResume}
              className="border-green-500/30 bg-green-500/10 text-green-600 hover:bg-green-500/20"
            >
              <Play size={14} fill="currentColor" />
            </JobButton>
          ) : (
            <JobButton
              title={titles.pause}
              onClick={props.onPause}
              className="border-yellow-500/30 bg-yellow-500/10 text-yellow-600 hover:bg-yellow-500/20"
            >
              <Pause size={14} fill="currentColor" />
            </JobButton>
          )}
          <JobButton title={titles.stop} onClick={props.onStop} className="border-red-500/30 bg-red-500/10 text-red-600 hover:bg-red-500/20">
            <Square size={12} fill="currentColor" />
          </JobButton>
        </div>
      </div>
      <Bar share={progressShare(progress.current, progress.total)} className={paused ? 'bg-yellow-500' : 'bg-brand-accent'} />
    </div>
  );
}

function BatchProgressDisplay({ batch }: { batch: BatchProgress }) {
  return (
    <div className="mb-3 border-b border-slate-100 pb-3 dark:border-slate-800" data-testid="batch-progress">
      <div className="mb-1.5 flex items-center justify-between gap-4 text-[11px] font-semibold">
        <span className="shrink-0 text-brand-primary">
          Overall Batch Progress ({batch.current} / {batch.total})
        </span>
        <span className="min-w-0 truncate text-brand-text-muted" title={batch.email}>
          Current Account: {batch.email}
        </span>
      </div>
      <Bar share={progressShare(batch.current, batch.total)} className="bg-brand-primary" thin />
    </div>
  );
}

function BatchSummary({ results, onDismiss }: { results: RunResult[]; onDismiss(): void }) {
  return (
    <div className={PANEL} data-testid="batch-summary">
      <div className="mb-2 flex items-center justify-between gap-3">
        <h3 className="text-[11px] font-bold uppercase tracking-wider text-brand-primary">Batch Processing Summary</h3>
        <button type="button" onClick={onDismiss} className="secondary !px-3 !py-1 text-[11px] font-semibold">
          Dismiss Summary
        </button>
      </div>
      <ul className="max-h-40 divide-y divide-slate-100 overflow-y-auto pr-1 dark:divide-slate-800">
        {results.map((result, index) => {
          const text = resultText(result);
          return (
            <li key={index} className="flex items-center justify-between gap-4 py-1.5 text-xs" data-status={result.status}>
              <span className="min-w-0 truncate font-medium text-brand-primary">{result.email}</span>
              {result.status === 'success' ? (
                <span className="flex shrink-0 items-center gap-1.5 font-semibold text-brand-success">
                  <CheckCircle2 size={14} />
                  {text}
                </span>
              ) : (
                <span className="flex w-72 shrink-0 items-center justify-end gap-1.5 font-semibold text-red-600 dark:text-red-400" title={text}>
                  <AlertCircle size={14} className="shrink-0" />
                  <span className="truncate">{text}</span>
                </span>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

export function JobArea(props: JobAreaProps) {
  const { tab, executing, progress, batch, summary, inactive } = props;
  let content: ReactNode;
  if (executing) {
    content = (batch || progress) && (
      <div className={PANEL}>
        {batch && <BatchProgressDisplay batch={batch} />}
        {progress && (
          <ProgressDisplay
            tab={tab}
            progress={progress}
            paused={props.paused}
            onPause={props.onPause}
            onResume={props.onResume}
            onStop={props.onStop}
          />
        )}
      </div>
    );
  } else if (summary) {
    content = <BatchSummary results={summary} onDismiss={props.onDismissSummary} />;
  } else {
    content = (
      <div className="flex items-center justify-end gap-2.5" data-testid="action-row">
        {props.actions}
        <button type="button" onClick={props.onRun} className="primary flex items-center gap-2 px-5 py-2 text-xs font-bold shadow-sm">
          <RefreshCw size={14} />
          {tab === 'migration' ? 'Start Migration' : 'Execute Backup'}
        </button>
      </div>
    );
  }
  return (
    <div data-testid="job-area" aria-disabled={inactive || undefined} className={`shrink-0 ${inactive ? 'pointer-events-none opacity-20' : ''}`}>
      {content}
    </div>
  );
}
