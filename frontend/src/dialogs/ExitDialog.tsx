// Behind the window's close button: hide to the tray, or quit. The close
// button and the backdrop cancel; there is no separate cancel button.
// Without a tray the window is minimized to the task bar instead (a window
// hidden with no tray icon could not be brought back), and the dialog says
// so.

import { TriangleAlert, X } from 'lucide-react';
import { ModalLayer } from './DialogFrame';

export interface ExitDialogProps {
  isOpen: boolean;
  /** Whether the desktop shows the app's tray icon. */
  trayAvailable: boolean;
  onClose(): void;
  /** "Exit Application": ends the app. */
  onConfirm(): void;
  /** "Minimize to Tray" ("Minimize to Task Bar" without a tray): hides the window, then closes the dialog. */
  onMinimize(): void;
}

export function ExitDialog({ isOpen, trayAvailable, onClose, onConfirm, onMinimize }: ExitDialogProps) {
  if (!isOpen) {
    return null;
  }
  const place = trayAvailable ? 'system tray' : 'task bar';
  return (
    <ModalLayer
      isOpen={isOpen}
      onClose={onClose}
      titleId="exit-dialog-title"
      testId="exit"
      backdropClassName="z-9999 bg-black/50 p-4"
      panelClassName="w-full max-w-sm overflow-hidden rounded-lg border border-slate-200 bg-white shadow-xl dark:border-slate-800 dark:bg-slate-950"
    >
      <div className="flex items-center justify-between border-b border-slate-200 bg-slate-100 px-4 py-2.5 dark:border-slate-800 dark:bg-slate-900">
        <h2
          id="exit-dialog-title"
          className="flex items-center gap-2 text-[11px] font-bold text-slate-800 dark:text-slate-100"
        >
          <TriangleAlert size={15} className="text-orange-500" />
          Confirm Exit
        </h2>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="rounded p-1 text-slate-400 hover:bg-slate-200 hover:text-slate-900 dark:hover:bg-slate-800 dark:hover:text-white"
        >
          <X size={16} />
        </button>
      </div>
      <div className="flex flex-col items-center gap-5 px-6 py-6 text-center">
        <p className="text-xs font-semibold leading-relaxed text-slate-500 dark:text-slate-400">
          Are you sure you want to exit? Any active backup or unsaved progress will be stopped. You can also minimize
          the app to the {place}.
        </p>
        <div className="grid w-full grid-cols-2 gap-3">
          <button
            type="button"
            onClick={onMinimize}
            className="rounded-md border border-slate-300 px-3 py-2.5 text-[10px] font-bold text-slate-700 hover:bg-slate-100 dark:border-slate-700 dark:text-slate-200 dark:hover:bg-slate-800"
          >
            {trayAvailable ? 'Minimize to Tray' : 'Minimize to Task Bar'}
          </button>
          <button
            type="button"
            onClick={onConfirm}
            className="rounded-md bg-red-600 px-3 py-2.5 text-[10px] font-bold text-white shadow-sm hover:bg-red-700"
          >
            Exit Application
          </button>
        </div>
      </div>
    </ModalLayer>
  );
}
