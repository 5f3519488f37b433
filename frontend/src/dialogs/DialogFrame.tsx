// The frame of every modal dialog over the whole window.
//
// ModalLayer: a backdrop over the whole window (a click on it closes) and a
// centred panel that is the dialog (role, name, modality), with the
// keyboard behaviour of useModalFocus: focus inside while open and back to
// the opener after, Tab kept inside, Escape closes. Without `onClose` the
// dialog can only be left by a choice inside it: neither the backdrop nor
// Escape closes it. Each dialog gives the look of its backdrop and panel.
//
// DialogFrame: the layer with the common panel of the app's dialogs: a
// dimmed, slightly blurred backdrop, a header of icon, title and close
// cross, the body and a footer. The panel does not clip, so a popover of
// the body may reach beyond it; a body that can grow scrolls itself.

import { X } from 'lucide-react';
import type { HTMLAttributes, ReactNode } from 'react';
import { useModalFocus } from './useModalFocus';

export interface ModalLayerProps {
  isOpen: boolean;
  /** Absent: the dialog is left only by a choice inside it. */
  onClose?: () => void;
  /** The heading's element id, which names the dialog. */
  titleId: string;
  /** Stacking, colour and blur of the backdrop, and its padding. */
  backdropClassName: string;
  /** Size, shape and colours of the panel. */
  panelClassName: string;
  /** The panel's test id; the backdrop's is this with "-backdrop". */
  testId: string;
  /** Further attributes of the panel (data-* state). */
  panelAttributes?: HTMLAttributes<HTMLDivElement> & Record<`data-${string}`, string | boolean>;
  children: ReactNode;
}

export function ModalLayer(props: ModalLayerProps) {
  const panel = useModalFocus<HTMLDivElement>(props.isOpen, props.onClose ?? null);
  if (!props.isOpen) {
    return null;
  }
  return (
    <div
      className={`fixed inset-0 flex items-center justify-center rounded-lg ${props.backdropClassName}`}
      onClick={props.onClose}
      data-testid={`${props.testId}-backdrop`}
    >
      <div
        {...props.panelAttributes}
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.titleId}
        tabIndex={-1}
        data-testid={props.testId}
        className={`outline-none ${props.panelClassName}`}
        onClick={(event) => event.stopPropagation()}
      >
        {props.children}
      </div>
    </div>
  );
}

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
  return (
    <ModalLayer
      isOpen={props.isOpen}
      onClose={props.onClose}
      titleId={props.titleId}
      testId={props.testId}
      backdropClassName="z-9999 bg-black/50 p-4 backdrop-blur-sm"
      panelClassName={`flex w-full flex-col rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl dark:border-slate-800 dark:bg-slate-900 ${props.panelClassName}`}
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
    </ModalLayer>
  );
}
