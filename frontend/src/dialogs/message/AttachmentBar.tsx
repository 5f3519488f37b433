// The message dialog's attachment list: one entry per attachment with its
// type icon, name, size and subtype, and a download button. A click on an
// entry previews it; the download button saves it without selecting it.

import { ChevronDown, ChevronUp, Download, FileCode, FileText, Image, Paperclip } from 'lucide-react';
import type { ReactNode } from 'react';
import type { AttachmentMetadata } from '../../services/records';
import { attachmentIcon, sizeText, subtypeLabel, type AttachmentIcon } from './attachments';

const ICONS: Record<AttachmentIcon, ReactNode> = {
  picture: <Image size={18} className="text-blue-500" />,
  document: <FileText size={18} className="text-orange-500" />,
  archive: <FileCode size={18} className="text-purple-500" />,
  media: <FileCode size={18} className="text-green-500" />,
  other: <Paperclip size={18} className="text-slate-400" />,
};

export interface AttachmentBarProps {
  attachments: readonly AttachmentMetadata[];
  /** `filename` of the entry being previewed. */
  selected: string | null;
  isOpen: boolean;
  onToggleOpen(): void;
  onPreview(attachment: AttachmentMetadata): void;
  onDownload(attachment: AttachmentMetadata): void;
}

export function AttachmentBar(props: AttachmentBarProps) {
  const count = props.attachments.length;
  return (
    <div className="shrink-0 border-t border-brand-border bg-brand-ghost-bg" data-testid="attachment-bar">
      <button
        type="button"
        className="flex w-full items-center gap-2 px-5 py-2.5 text-[11px] font-bold uppercase tracking-wider text-brand-secondary hover:text-brand-accent"
        onClick={props.onToggleOpen}
        aria-expanded={props.isOpen}
      >
        <Paperclip size={13} />
        {`${count} Attachments`}
        <span className="ml-auto text-brand-text-muted">
          {props.isOpen ? <ChevronDown size={14} /> : <ChevronUp size={14} />}
        </span>
      </button>
      {props.isOpen && (
        <ul className="flex max-h-44 flex-wrap gap-2 overflow-y-auto px-5 pb-4">
          {props.attachments.map((attachment, index) => {
            const selected = attachment.filename === props.selected;
            return (
              <li
                key={`${index}:${attachment.filename}`}
                className={`group flex w-60 cursor-pointer items-center gap-3 rounded-xl border bg-brand-card-bg px-3 py-2 transition-all ${
                  selected
                    ? 'border-brand-accent/40 opacity-100 shadow-sm ring-1 ring-brand-accent/20'
                    : 'border-brand-border opacity-70 hover:border-brand-accent/30 hover:opacity-100'
                }`}
                onClick={() => props.onPreview(attachment)}
                data-testid="attachment"
                data-selected={selected}
              >
                <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-brand-ghost-bg">
                  {ICONS[attachmentIcon(attachment.mime_type)]}
                </span>
                <div className="min-w-0 flex-1">
                  <p
                    className={`truncate text-xs font-semibold ${selected ? 'text-brand-accent' : 'text-brand-primary'}`}
                    title={attachment.filename}
                  >
                    {attachment.filename}
                  </p>
                  <p className="truncate text-[9px] font-bold uppercase tracking-wider text-brand-text-muted">
                    {`${sizeText(attachment.size)} • ${subtypeLabel(attachment.mime_type)}`}
                  </p>
                </div>
                <button
                  type="button"
                  title="Download"
                  aria-label={`Download ${attachment.filename}`}
                  className="shrink-0 rounded-full p-1.5 text-brand-text-muted hover:bg-brand-accent/10 hover:text-brand-accent"
                  onClick={(event) => {
                    event.stopPropagation();
                    props.onDownload(attachment);
                  }}
                >
                  <Download size={14} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
