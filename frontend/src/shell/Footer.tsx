// The wizard's footer: Back and Logs, the step's status text, Next.

import { ChevronLeft, ChevronRight, FileText } from 'lucide-react';

export interface FooterProps {
  showBack: boolean;
  /** Back is locked while a job runs. */
  backDisabled: boolean;
  showNext: boolean;
  nextDisabled: boolean;
  status: string;
  onBack(): void;
  onNext(): void;
  onLogs(): void;
}

export function Footer(props: FooterProps) {
  return (
    <footer className="footer select-none" data-testid="footer">
      <div className="flex min-w-[140px] shrink-0 items-center gap-1.5">
        {props.showBack && (
          <button
            type="button"
            className="secondary flex items-center gap-1 px-2.5 py-1.5 text-xs font-semibold disabled:cursor-not-allowed disabled:opacity-50 disabled:grayscale"
            onClick={props.onBack}
            disabled={props.backDisabled}
          >
            <ChevronLeft size={14} />
            Back
          </button>
        )}
        <button
          type="button"
          className="secondary flex items-center gap-1 px-2.5 py-1.5 text-xs font-semibold"
          title="Open Application Logs"
          onClick={props.onLogs}
        >
          <FileText size={13} />
          Logs
        </button>
      </div>
      <div
        className="min-w-0 flex-1 truncate px-3 text-center text-[10px] font-medium uppercase tracking-widest text-brand-text-muted"
        data-testid="status"
      >
        {props.status}
      </div>
      <div className="flex min-w-[140px] shrink-0 justify-end">
        {props.showNext && (
          <button
            type="button"
            className="primary flex items-center gap-1 px-4 py-1.5 text-xs font-semibold"
            onClick={props.onNext}
            disabled={props.nextDisabled}
          >
            Next
            <ChevronRight size={14} />
          </button>
        )}
      </div>
    </footer>
  );
}
