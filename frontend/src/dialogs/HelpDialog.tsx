// The built-in manual: seven chapters of static text. The chosen chapter
// belongs to the dialog, which stays mounted while closed, so it survives
// closing and reopening.

import { BookOpen, X } from 'lucide-react';
import { useState } from 'react';
import { HELP_CHAPTERS, type HelpChapterId } from '../catalogues/helpChapters';
import { hostOf, settings } from '../settings';
import { ModalLayer } from './DialogFrame';
import { openExternal } from './linkHost';
import { CHAPTER_CONTENT } from './help/chapters';

export interface HelpDialogProps {
  isOpen: boolean;
  onClose(): void;
}

export function HelpDialog({ isOpen, onClose }: HelpDialogProps) {
  const [chapter, setChapter] = useState<HelpChapterId>('modes');
  if (!isOpen) {
    return null;
  }
  const Content = CHAPTER_CONTENT[chapter];
  return (
    <ModalLayer
      isOpen={isOpen}
      onClose={onClose}
      titleId="help-dialog-title"
      testId="help"
      backdropClassName="z-9999 bg-slate-900/20 p-4 backdrop-blur-[2px]"
      panelClassName="flex h-[550px] w-full max-w-3xl flex-col overflow-hidden rounded-lg border border-slate-300 bg-white shadow-2xl dark:border-slate-800 dark:bg-slate-950"
    >
      <div className="flex shrink-0 items-center justify-between border-b border-slate-200 bg-slate-50 px-4 py-2 dark:border-slate-800 dark:bg-slate-900/50">
        <div className="flex items-center gap-2">
          <BookOpen size={20} className="text-blue-600" />
          <h2
            id="help-dialog-title"
            className="text-sm font-black uppercase tracking-wider text-slate-800 dark:text-white"
          >
            Technical Documentation
          </h2>
        </div>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="group rounded-full p-1.5 hover:bg-slate-200 dark:hover:bg-slate-800"
        >
          <X size={20} className="text-slate-400 group-hover:text-slate-900 dark:group-hover:text-white" />
        </button>
      </div>

      <div className="flex min-h-0 flex-1">
        <nav className="w-56 shrink-0 space-y-1.5 overflow-y-auto border-r border-slate-200 bg-slate-50 p-4 dark:border-slate-800 dark:bg-slate-950">
          <p className="px-1 pb-1 text-[9px] font-black uppercase tracking-widest text-slate-400">Chapters</p>
          {HELP_CHAPTERS.map(({ id, title }) => (
            <button
              key={id}
              type="button"
              aria-current={id === chapter ? 'true' : undefined}
              onClick={() => setChapter(id)}
              className={
                'block w-full rounded px-2.5 py-3 text-left text-[11px] font-bold uppercase tracking-tight ' +
                (id === chapter
                  ? 'bg-blue-600 text-white'
                  : 'text-slate-500 hover:bg-slate-200 hover:text-slate-900 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-white')
              }
            >
              {title}
            </button>
          ))}
        </nav>
        <article
          className={`min-w-0 flex-1 overflow-y-auto bg-white p-8 text-slate-700 dark:bg-slate-950 dark:text-slate-300 ${
            chapter === 'optimize' ? 'space-y-8' : 'space-y-6'
          }`}
          data-chapter={chapter}
        >
          <Content />
        </article>
      </div>

      <div className="flex shrink-0 items-center justify-between border-t border-slate-200 bg-slate-50 px-4 py-2 dark:border-slate-800 dark:bg-slate-900/50">
        <button
          type="button"
          onClick={() => openExternal(settings.helpWebsiteUrl)}
          className="text-[9px] font-bold uppercase tracking-widest text-slate-500 hover:underline"
        >
          Website: {hostOf(settings.helpWebsiteUrl)}
        </button>
        <button
          type="button"
          onClick={() => openExternal(`mailto:${settings.helpContactEmail}`)}
          className="text-[9px] font-black uppercase tracking-widest text-blue-600 hover:underline"
        >
          Technical Support
        </button>
      </div>
    </ModalLayer>
  );
}
