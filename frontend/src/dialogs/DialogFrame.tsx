// The frame of a modal dialog over the whole window: a dimmed, slightly
// blurred layer (a click on it closes), a centred panel with a header of
// icon, title and close cross, the body and a footer. The panel does not
// clip, so a popover of the body may reach beyond it; a body that can grow
// scrolls itself.

import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { useModalFocus } from './useModalFocus';

export interface DialogFrameProps {
  isOpen: boolean;
  onClose(): void;
  /** The heading's element id, which names the dialog. */
  titleId: string;
  title: string;
  icon: ReactNode;
  /** Width and height limits of the panel. */
  panelClassName: string;
  testId: string;
  footer: ReactNode;
  children: ReactNode;
}

export function DialogFrame(props: DialogFrameProps) {
  const panel = useModalFocus<HTMLDivElement>(props.isOpen, props.onClose);
  if (!props.isOpen) {
    return null;
  }
  return (
    <div
      className="fixed inset-0 z-9999 flex items-center justify-center rounded-lg bg-black/50 p-4 backdrop-blur-sm"
      onClick={props.onClose}
      data-testid={`${props.testId}-backdrop`}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.titleId}
        data-testid={props.testId}
        className={`flex w-full flex-col rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl dark:border-slate-800 dark:bg-slate-900 ${props.panelClassName}`}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex shrink-0 items-center justify-between rounded-t-xl border-b border-brand-border bg-brand-table-head px-4 py-2.5 dark:border-slate-800">
          <h2 id={props.titleId} className="flex items-center gap-2 text-[11px] font-bold uppercase tracking-wider text-brand-primary">
            <span className="text-brand-accent">{props.icon}</span>
            {props.title}
          </h2>
          <button
            type="button"
            aria-label="Close"
            onClick={props.onClose}
            className="rounded p-1 text-brand-text-muted hover:bg-brand-text-muted/10 hover:text-brand-primary"
          >
            <X size={16} />
          </button>
        </div>
        {props.children}
        <div className="flex shrink-0 items-center gap-3 border-t border-brand-border px-4 py-3 dark:border-slate-800">{props.footer}</div>
      </div>
    </div>
  );
}
