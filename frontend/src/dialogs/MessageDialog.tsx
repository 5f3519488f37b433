// The message dialog: one row of the folder view in full. Its header strip,
// the body (HTML in a sandboxed frame, plain text, or the card of a virtual
// folder's item), and the attachments, each of which can be previewed here
// or saved to the Downloads folder.
//
// Answers of the host name neither the row nor the attachment they were
// asked for: each preview request carries a number, and only the answer to
// the latest one for the row still shown is taken.

import { BookOpen, Calendar, Clock, Mail, Maximize2, Minimize2, Paperclip, SquareCheckBig, User, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../services';
import type { AttachmentMetadata, ConnectionRecord, EmailDetails, EmailPreview } from '../services/records';
import { ModalLayer } from './DialogFrame';
import { AttachmentBar } from './message/AttachmentBar';
import { attachmentPreview, downloadAttachment } from './message/attachmentHost';
import { previewMedia, previewUrl, writtenFileName } from './message/attachments';
import { CalendarCard, ContactCard, TextCard } from './message/ItemCards';
import { previewKind, type PreviewKind } from './message/itemFields';
import { MessageFrame } from './message/MessageFrame';

export interface MessageDialogProps {
  isOpen: boolean;
  onClose(): void;
  /** The clicked row. */
  header: EmailPreview | null;
  /** What `fetch_email_details` answered; null while loading or after a failure. */
  details: EmailDetails | null;
  isLoading: boolean;
  /** The account whose rows are shown. */
  credentials: ConnectionRecord | null;
  /** `id` of the open folder. */
  folder: string;
}

const KIND_ICONS: Record<PreviewKind, ReactNode> = {
  calendar: <Calendar size={20} />,
  contacts: <User size={20} />,
  tasks: <SquareCheckBig size={20} />,
  journal: <BookOpen size={20} />,
  message: <Mail size={20} />,
};

// How long "Saved to Downloads: ..." stays.
const SAVED_NOTICE_MS = 5000;

interface StatusLine {
  text: string;
  kind: 'success' | 'error';
}

function PreviewBox(props: { attachment: AttachmentMetadata; url: string; onClear(): void }) {
  const media = previewMedia(props.attachment.mime_type);
  return (
    <div className="group relative mb-6 rounded-xl border border-brand-border bg-brand-ghost-bg p-4" data-testid="preview-box">
      <button
        type="button"
        aria-label="Close preview"
        onClick={props.onClear}
        className="absolute right-2 top-2 z-10 rounded-full bg-slate-900/60 p-1 text-white opacity-0 transition-opacity hover:bg-slate-900/80 group-hover:opacity-100"
      >
        <X size={14} />
      </button>
      {media === 'image' && (
        <img src={props.url} alt={props.attachment.filename} className="mx-auto max-h-[300px] max-w-full object-contain" />
      )}
      {media === 'video' && <video src={props.url} controls className="max-h-[300px] w-full rounded-lg bg-black" />}
      {media === 'audio' && <audio src={props.url} controls className="w-full" />}
      {media === 'none' && (
        <p className="py-8 text-center text-xs font-medium text-brand-text-muted">
          Visual preview not available for this file type.
        </p>
      )}
    </div>
  );
}

function MessageContent({ kind, header, details }: { kind: PreviewKind; header: EmailPreview; details: EmailDetails }) {
  switch (kind) {
    case 'calendar':
      return <CalendarCard title={header.subject} organizer={header.from} bodyText={details.body_text} />;
    case 'contacts':
      return <ContactCard name={header.subject} email={header.from} bodyText={details.body_text} />;
    case 'tasks':
    case 'journal':
      return <TextCard kind={kind} title={header.subject} bodyText={details.body_text} />;
    case 'message':
      if (details.body_html) {
        return <MessageFrame bodyHtml={details.body_html} />;
      }
      return (
        <div className="rounded-xl border border-brand-border bg-brand-card-bg p-5">
          {details.body_text ? (
            <pre className="select-text whitespace-pre-wrap break-words font-sans text-sm leading-relaxed text-brand-secondary">
              {details.body_text}
            </pre>
          ) : (
            <p className="text-center text-sm italic text-brand-text-muted">No message content available.</p>
          )}
        </div>
      );
  }
}

interface OpenMessageProps extends Omit<MessageDialogProps, 'isOpen' | 'header'> {
  header: EmailPreview;
  maximised: boolean;
  onToggleMaximised(): void;
  listOpen: boolean;
  onToggleList(): void;
}

// One opening of the dialog: selection, preview and status line start empty.
function OpenMessage(props: OpenMessageProps) {
  const { header, details, isLoading, credentials, folder } = props;
  const [selected, setSelected] = useState<AttachmentMetadata | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [previewLoading, setPreviewLoading] = useState(false);
  const [status, setStatus] = useState<StatusLine | null>(null);
  const previewRequest = useRef(0);
  const alive = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  const kind = previewKind(folder);
  const attachments = details?.attachments ?? [];

  const clearPreview = () => {
    previewRequest.current += 1;
    setSelected(null);
    setPreview(null);
    setPreviewLoading(false);
  };

  const showPreview = (attachment: AttachmentMetadata) => {
    if (selected !== null && selected.filename === attachment.filename) {
      clearPreview();
      return;
    }
    if (credentials === null) {
      return;
    }
    const request = ++previewRequest.current;
    const current = () => alive.current && previewRequest.current === request;
    setSelected(attachment);
    setPreview(null);
    setPreviewLoading(true);
    attachmentPreview({ credentials, folder, uid: header.id }, attachment.filename).then(
      (base64) => {
        if (current()) {
          setPreview(previewUrl(attachment.mime_type, base64));
          setPreviewLoading(false);
        }
      },
      (error: unknown) => {
        if (current()) {
          setStatus({ text: `Preview failed: ${errorText(error)}`, kind: 'error' });
          setPreviewLoading(false);
        }
      },
    );
  };

  const save = (attachment: AttachmentMetadata) => {
    if (credentials === null) {
      return;
    }
    setStatus({ text: `Downloading ${attachment.filename}...`, kind: 'success' });
    downloadAttachment({ credentials, folder, uid: header.id }, attachment.filename).then(
      (written) => {
        if (!alive.current) {
          return;
        }
        setStatus({ text: `Saved to Downloads: ${writtenFileName(written)}`, kind: 'success' });
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          setStatus(null);
        }, SAVED_NOTICE_MS);
        timers.current.add(timer);
      },
      (error: unknown) => {
        if (alive.current) {
          setStatus({ text: `Download failed: ${errorText(error)}`, kind: 'error' });
        }
      },
    );
  };

  const frame = props.maximised
    ? 'h-[calc(100vh-1rem)] max-h-[calc(100vh-1rem)] w-full max-w-[calc(100vw-1rem)]'
    : 'max-h-[85vh] w-full max-w-2xl';

  return (
    <ModalLayer
      isOpen
      onClose={props.onClose}
      titleId="message-dialog-title"
      testId="message"
      backdropClassName="z-100 bg-slate-950/20 p-2 backdrop-blur-[1px]"
      panelClassName={`flex flex-col overflow-hidden rounded-2xl border border-brand-border bg-brand-bg shadow-2xl transition-all duration-300 ${frame}`}
      panelAttributes={{ 'data-maximised': props.maximised }}
    >
      <div className="flex shrink-0 items-center gap-3 border-b border-brand-border bg-brand-card-bg px-5 py-3">
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-brand-accent/10 text-brand-accent" data-kind={kind}>
          {KIND_ICONS[kind]}
        </span>
        <div className="min-w-0 flex-1">
          <h2 id="message-dialog-title" className="truncate text-sm font-bold text-brand-primary" title={header.subject}>
            {header.subject === '' ? 'Message Preview' : header.subject}
          </h2>
          <p className="mt-0.5 flex items-center gap-1 text-[10px] font-semibold uppercase tracking-wider text-brand-text-muted">
            <Clock size={10} />
            {header.date}
          </p>
        </div>
        <button
          type="button"
          aria-label={props.maximised ? 'Restore' : 'Maximise'}
          title={props.maximised ? 'Restore' : 'Maximise'}
          onClick={props.onToggleMaximised}
          className="rounded-full p-1.5 text-brand-text-muted hover:bg-brand-accent/10 hover:text-brand-accent"
        >
          {props.maximised ? <Minimize2 size={16} /> : <Maximize2 size={16} />}
        </button>
        <button
          type="button"
          aria-label="Close"
          onClick={props.onClose}
          className="rounded-full p-1.5 text-brand-text-muted hover:bg-red-500/10 hover:text-red-500"
        >
          <X size={18} />
        </button>
      </div>

      <div className="flex shrink-0 items-center gap-4 border-b border-brand-border bg-brand-ghost-bg px-5 py-2 text-xs">
        <span className="flex min-w-0 items-center gap-1.5 text-brand-secondary">
          <User size={13} className="shrink-0 text-brand-text-muted" />
          <span className="font-bold text-brand-text-muted">From:</span>
          <span className="truncate font-medium" data-testid="message-from">
            {header.from}
          </span>
        </span>
        {attachments.length > 0 && (
          <span className="ml-auto flex shrink-0 items-center gap-1 font-semibold text-brand-accent">
            <Paperclip size={12} />
            {`${attachments.length} Attachments`}
          </span>
        )}
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto max-w-4xl p-6">
          {status !== null && (
            <p
              className={`mb-4 text-[11px] font-bold uppercase tracking-wider ${
                status.kind === 'success' ? 'text-brand-accent' : 'text-red-500'
              }`}
              role="status"
              data-testid="status-line"
              data-kind={status.kind}
            >
              {status.text}
            </p>
          )}
          {isLoading ? (
            <div className="flex flex-col items-center justify-center gap-4 py-20">
              <span className="spinner inline-block h-10 w-10" />
              <p className="text-xs font-semibold text-brand-text-muted">Downloading Message Content...</p>
            </div>
          ) : details !== null ? (
            <>
              {previewLoading && (
                <div className="mb-6 flex h-40 flex-col items-center justify-center gap-3 rounded-xl border-2 border-dashed border-brand-border">
                  <span className="spinner inline-block h-6 w-6" />
                  <p className="text-[11px] font-semibold text-brand-text-muted">Loading Preview...</p>
                </div>
              )}
              {!previewLoading && selected !== null && preview !== null && (
                <PreviewBox attachment={selected} url={preview} onClear={clearPreview} />
              )}
              <MessageContent kind={kind} header={header} details={details} />
            </>
          ) : (
            <p className="py-16 text-center text-xs italic text-brand-text-muted">Could not load message content.</p>
          )}
        </div>
      </div>

      {!isLoading && attachments.length > 0 && (
        <AttachmentBar
          attachments={attachments}
          selected={selected?.filename ?? null}
          isOpen={props.listOpen}
          onToggleOpen={props.onToggleList}
          onPreview={showPreview}
          onDownload={save}
        />
      )}

      <div className="flex shrink-0 items-center justify-between border-t border-brand-border bg-brand-card-bg px-5 py-3">
        <span className="truncate text-[10px] italic text-brand-text-muted">{`UID: ${header.id}`}</span>
        <button type="button" onClick={props.onClose} className="primary px-5 py-1.5 text-xs font-bold">
          Close
        </button>
      </div>
    </ModalLayer>
  );
}

export function MessageDialog({ isOpen, header, ...rest }: MessageDialogProps) {
  // Kept from one opening to the next while the folder view is shown.
  const [maximised, setMaximised] = useState(false);
  const [listOpen, setListOpen] = useState(true);
  if (!isOpen || header === null) {
    return null;
  }
  return (
    <OpenMessage
      key={`${rest.folder}\u0000${header.id}`}
      header={header}
      {...rest}
      maximised={maximised}
      onToggleMaximised={() => setMaximised((value) => !value)}
      listOpen={listOpen}
      onToggleList={() => setListOpen((value) => !value)}
    />
  );
}
