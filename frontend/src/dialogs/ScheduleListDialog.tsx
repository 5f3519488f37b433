// "Active Schedules": the jobs the host has stored, each with what it does,
// when it runs and how its last run ended, and their removal after a
// confirmation. The list is read from the host each time the dialog opens
// and whenever a scheduled run has finished ("schedules-updated"), also
// while the dialog is closed. The dialog stays mounted with the export
// screen, so the list and a pending removal outlive closing.
//
// The host answers jobs without their secrets; the dialog shows accounts by
// address only.

import {
  ArrowRight,
  CalendarClock,
  CalendarX,
  Clock,
  FileOutput,
  FolderOutput,
  LoaderCircle,
  Mail,
  RefreshCw,
  Trash2,
  TriangleAlert,
} from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { decodeMailboxName } from '../model/mailboxName';
import type { ScheduledJob } from '../services/records';
import { useScheduledJobs } from './useScheduledJobs';
import { DialogFrame } from './DialogFrame';

export interface ScheduleListDialogProps {
  isOpen: boolean;
  onClose(): void;
}

const SHOWN_FOLDERS = 5;

/** "Export to PST" or "Cloud-to-Cloud Migration". */
export function jobTitle(job: Pick<ScheduledJob, 'is_export' | 'format'>): string {
  return job.is_export ? `Export to ${job.format.toUpperCase()}` : 'Cloud-to-Cloud Migration';
}

/**
 * The folder tags of a card: the first five names, decoded as the folder
 * tree shows them, then "+{n} more" for the rest.
 */
export function folderTags(folders: readonly string[]): string[] {
  const shown = folders.slice(0, SHOWN_FOLDERS).map(decodeMailboxName);
  return folders.length <= SHOWN_FOLDERS ? shown : [...shown, `+${folders.length - SHOWN_FOLDERS} more`];
}

function Endpoint({ caption, icon, value }: { caption: string; icon: ReactNode; value: string }) {
  return (
    <div className="min-w-0 flex-1">
      <p className="flex items-center gap-1 text-[9px] font-bold uppercase tracking-wider text-brand-text-muted">
        {icon}
        {caption}
      </p>
      <p className="truncate text-[11px] font-semibold text-brand-primary" title={value}>
        {value}
      </p>
    </div>
  );
}

function JobCard(props: { job: ScheduledJob; pending: boolean; onAsk(): void; onCancel(): void; onConfirm(): void }) {
  const { job } = props;
  const lastRun = typeof job.last_run === 'string' ? job.last_run : null;
  const success = job.last_status === 'Success';
  return (
    <li className="rounded-lg border border-brand-border bg-brand-card-bg p-3 shadow-sm dark:border-slate-800 dark:bg-slate-950/40" data-job={job.id}>
      <div className="flex items-start gap-3">
        <span className="mt-0.5 flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-brand-accent/10 text-brand-accent">
          {job.is_export ? <FileOutput size={16} /> : <RefreshCw size={16} />}
        </span>
        <div className="min-w-0 flex-1">
          <div className="flex items-start justify-between gap-3">
            <div className="min-w-0">
              <h3 className="truncate text-xs font-bold text-brand-primary">{jobTitle(job)}</h3>
              <p className="mt-0.5 flex items-center gap-1.5 text-[10px] text-brand-text-muted">
                <Clock size={11} className="shrink-0" />
                <span className="font-mono">{job.frequency}</span>
                <span className="opacity-40">|</span>
                <span className="truncate font-mono">{job.cron_expression}</span>
              </p>
            </div>
            {lastRun !== null && (
              <div className="shrink-0 text-right" data-testid="last-run">
                <span
                  className={`inline-block rounded-full px-2 py-0.5 text-[10px] font-bold ${
                    success ? 'bg-brand-success/15 text-brand-success' : 'bg-red-500/15 text-red-600 dark:text-red-400'
                  }`}
                  data-status={success ? 'success' : 'failed'}
                >
                  Last: {job.last_status ?? ''}
                </span>
                <p className="mt-0.5 font-mono text-[10px] text-brand-text-muted">{lastRun}</p>
              </div>
            )}
          </div>

          <div className="mt-2.5 flex items-center gap-2 rounded-md bg-brand-table-head px-2.5 py-1.5">
            <Endpoint caption="Source" icon={<Mail size={10} />} value={job.source_config?.user ?? ''} />
            <ArrowRight size={13} className="shrink-0 text-brand-text-muted" />
            {job.is_export ? (
              <Endpoint caption="Local Path" icon={<FolderOutput size={10} />} value={job.output_path} />
            ) : (
              <Endpoint caption="Target" icon={<Mail size={10} />} value={job.target_config?.user ?? ''} />
            )}
          </div>

          {job.folders.length > 0 && (
            <ul className="mt-2 flex flex-wrap gap-1" aria-label="Folders">
              {folderTags(job.folders).map((tag, index) => (
                <li key={`${index}-${tag}`} className="max-w-[10rem] truncate rounded bg-brand-accent/10 px-1.5 py-0.5 text-[9px] font-semibold text-brand-accent">
                  {tag}
                </li>
              ))}
            </ul>
          )}
        </div>

        <div className="flex shrink-0 items-center gap-1.5 self-center">
          {props.pending ? (
            <>
              <button type="button" onClick={props.onCancel} className="secondary !px-2.5 !py-1 text-[10px] font-bold">
                Cancel
              </button>
              <button type="button" onClick={props.onConfirm} className="rounded-md bg-red-600 px-2.5 py-1 text-[10px] font-bold text-white hover:bg-red-700">
                Confirm
              </button>
            </>
          ) : (
            <button
              type="button"
              title="Remove Schedule"
              aria-label="Remove Schedule"
              onClick={props.onAsk}
              className="rounded-md p-1.5 text-brand-text-muted hover:bg-red-500/10 hover:text-red-600"
            >
              <Trash2 size={15} />
            </button>
          )}
        </div>
      </div>
    </li>
  );
}

export function ScheduleListDialog({ isOpen, onClose }: ScheduleListDialogProps) {
  const { jobs, loading, remove: removeJob } = useScheduledJobs(isOpen);
  const [pending, setPending] = useState<string | null>(null);

  const remove = async (id: string) => {
    if (await removeJob(id)) {
      setPending((current) => (current === id ? null : current));
    }
  };

  let body: ReactNode;
  if (loading) {
    body = (
      <div className="flex flex-col items-center gap-2 py-12 text-xs text-brand-text-muted" role="status">
        <LoaderCircle size={22} className="animate-spin text-brand-accent" />
        Loading tasks...
      </div>
    );
  } else if (jobs.length === 0) {
    body = (
      <div className="flex flex-col items-center gap-2 py-12 text-xs text-brand-text-muted">
        <CalendarX size={26} className="opacity-60" />
        No active schedules found
      </div>
    );
  } else {
    body = (
      <ul className="flex flex-col gap-2.5" aria-label="Scheduled jobs">
        {jobs.map((job) => (
          <JobCard
            key={job.id}
            job={job}
            pending={pending === job.id}
            onAsk={() => setPending(job.id)}
            onCancel={() => setPending(null)}
            onConfirm={() => void remove(job.id)}
          />
        ))}
      </ul>
    );
  }

  return (
    <DialogFrame
      isOpen={isOpen}
      onClose={onClose}
      titleId="schedule-list-title"
      title="Active Schedules"
      icon={<CalendarClock size={15} />}
      panelClassName="max-h-[80%] max-w-2xl"
      testId="schedule-list"
      footer={
        <>
          <p className="flex min-w-0 flex-1 items-center gap-1.5 text-[10px] text-brand-text-muted">
            <TriangleAlert size={13} className="shrink-0 text-amber-500" />
            Ensure the application remains running in the background for tasks to execute.
          </p>
          <button type="button" onClick={onClose} className="secondary shrink-0 !px-4 !py-1.5 text-[11px] font-bold">
            Close
          </button>
        </>
      }
    >
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-4">{body}</div>
    </DialogFrame>
  );
}
