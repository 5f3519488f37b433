// One account or a queue of accounts: asked once, at load. A choice is the
// only way out (no close button; a click beside the panel does nothing).

import { User, Users } from 'lucide-react';
import type { ReactNode } from 'react';
import type { BackupMode } from '../wizard/types';
import { ModalLayer } from './DialogFrame';

export interface ModeDialogProps {
  isOpen: boolean;
  onSelect(mode: BackupMode): void;
}

function Choice(props: { icon: ReactNode; title: string; text: string; onClick(): void }) {
  return (
    <button
      type="button"
      onClick={props.onClick}
      className="group flex flex-1 flex-col items-center gap-3 rounded-lg border border-slate-200 bg-white px-4 py-7 text-center hover:border-blue-600/40 hover:bg-blue-50 hover:shadow-md dark:border-slate-700 dark:bg-slate-900 dark:hover:border-blue-500/50 dark:hover:bg-blue-900/20"
    >
      <span className="flex h-14 w-14 items-center justify-center rounded-full bg-blue-50 text-blue-600 group-hover:bg-blue-600 group-hover:text-white dark:bg-blue-900/30 dark:text-blue-400 dark:group-hover:bg-blue-500 dark:group-hover:text-white">
        {props.icon}
      </span>
      <span className="text-base font-bold text-slate-900 dark:text-white">{props.title}</span>
      <span className="text-xs text-slate-500 dark:text-slate-400">{props.text}</span>
    </button>
  );
}

export function ModeDialog({ isOpen, onSelect }: ModeDialogProps) {
  if (!isOpen) {
    return null;
  }
  return (
    <ModalLayer
      isOpen={isOpen}
      titleId="mode-dialog-title"
      testId="mode"
      backdropClassName="z-10000 bg-black/50 p-4"
      panelClassName="w-full max-w-lg overflow-hidden rounded-lg border border-slate-200 bg-white shadow-xl dark:border-slate-700 dark:bg-slate-950"
    >
      <div className="border-b border-slate-200 px-6 py-5 dark:border-slate-800">
        <h2 id="mode-dialog-title" className="text-lg font-bold text-slate-900 dark:text-white">
          Select Backup Mode
        </h2>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">Choose how you want to backup your emails.</p>
      </div>
      <div className="flex gap-4 p-6">
        <Choice icon={<User size={26} />} title="One to One" text="Backup individual accounts." onClick={() => onSelect('single')} />
        <Choice icon={<Users size={26} />} title="Batch Backup" text="Backup multiple accounts." onClick={() => onSelect('batch')} />
      </div>
    </ModalLayer>
  );
}
