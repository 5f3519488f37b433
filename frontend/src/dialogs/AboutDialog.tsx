// The maker and the product, behind the title bar's information button.
// Its links open with the system's default application, never inside the
// web view.

import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { hostOf, settings } from '../settings';
import { ModalLayer } from './DialogFrame';
import { ExternalLink } from './ExternalLink';

export interface AboutDialogProps {
  isOpen: boolean;
  onClose(): void;
}

const VERSION = '1.0.0';

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="min-w-0">
      <p className="mb-1 text-[10px] font-bold uppercase tracking-widest text-slate-500 dark:text-slate-400">{label}</p>
      {children}
    </div>
  );
}

const LINK = 'break-all text-sm font-bold text-[#004a87] hover:underline dark:text-blue-300';

export function AboutDialog({ isOpen, onClose }: AboutDialogProps) {
  if (!isOpen) {
    return null;
  }
  return (
    <ModalLayer
      isOpen={isOpen}
      onClose={onClose}
      titleId="about-dialog-title"
      testId="about"
      backdropClassName="z-50 bg-black/20 p-4 backdrop-blur-[1px]"
      panelClassName="flex max-h-[90%] w-full max-w-2xl flex-col overflow-hidden rounded-2xl border border-slate-200/70 bg-white/95 shadow-2xl dark:border-slate-700/60 dark:bg-slate-900/95"
    >
      <div className="flex shrink-0 items-center justify-between border-b border-slate-200 px-6 py-4 dark:border-slate-800">
        <div>
          <h2 id="about-dialog-title" className="text-lg font-semibold text-slate-900 dark:text-white">
            About Vantorel
          </h2>
          <p className="text-xs text-slate-500 dark:text-slate-400">Company &amp; product information</p>
        </div>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="rounded-full p-1.5 text-slate-400 hover:bg-slate-100 hover:text-slate-900 dark:hover:bg-slate-800 dark:hover:text-white"
        >
          <X size={20} />
        </button>
      </div>

      <div className="min-h-0 flex-1 space-y-6 overflow-y-auto px-6 py-6">
        <div className="flex items-center gap-4">
          <img src="logo.png" alt="Vantorel" className="h-14 w-14 shrink-0" draggable={false} />
          <div className="min-w-0">
            <p className="text-3xl font-bold tracking-tight text-[#25306a] dark:text-blue-300">
              Vantorel<sup className="ml-0.5 text-xs font-semibold">®</sup>
            </p>
            <p className="text-sm font-medium text-slate-500 dark:text-slate-400">{settings.makerSlogan}</p>
          </div>
        </div>

        <div className="grid grid-cols-1 gap-6 md:grid-cols-2" data-testid="about-columns">
          <Field label="Product">
            <p className="text-sm font-bold text-slate-900 dark:text-white">Vantorel Orrivel</p>
            <p className="text-xs text-slate-600 dark:text-slate-300">Version {VERSION}</p>
          </Field>
          <Field label="Support">
            <ExternalLink href={`mailto:${settings.supportEmail}`} className={LINK}>
              {settings.supportEmail}
            </ExternalLink>
          </Field>
        </div>

        <div className="grid grid-cols-1 gap-6 md:grid-cols-2">
          <Field label="Blog">
            <ExternalLink href={settings.blogUrl} className={LINK}>
              {settings.blogUrl}
            </ExternalLink>
          </Field>
          <Field label="Website">
            <ExternalLink href={settings.websiteUrl} className={LINK}>
              {settings.websiteUrl}
            </ExternalLink>
          </Field>
        </div>

        <p className="text-[11px] text-slate-500 dark:text-slate-400">
          Copyright © {new Date().getFullYear()} {settings.legalName}
        </p>
      </div>

      <div className="flex shrink-0 items-center justify-between border-t border-slate-200 bg-slate-50/60 px-6 py-3 dark:border-slate-800 dark:bg-slate-950/40">
        <ExternalLink
          href={settings.websiteUrl}
          className="text-[10px] font-bold text-slate-500 hover:text-[#004a87] dark:text-slate-400 dark:hover:text-blue-300"
        >
          {hostOf(settings.websiteUrl)}
        </ExternalLink>
        <button
          type="button"
          onClick={onClose}
          className="rounded-md bg-[#004a87] px-5 py-2 text-xs font-bold text-white active:scale-95 dark:bg-[#002d52]"
        >
          OK
        </button>
      </div>
    </ModalLayer>
  );
}
