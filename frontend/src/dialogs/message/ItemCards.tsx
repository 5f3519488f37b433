// The body of an item of a virtual folder: the calendar card, the contact
// card, and the card of a task or note page.

import {
  BookOpen,
  Briefcase,
  Calendar,
  Clock,
  Globe,
  Mail,
  MapPin,
  Phone,
  SquareCheckBig,
  User,
} from 'lucide-react';
import type { MouseEvent, ReactNode } from 'react';
import { openExternal } from '../linkHost';
import { cleanDescription, fieldOr, itemFields } from './itemFields';
import { takeLinkClick } from './links';

const CARD = 'rounded-2xl border border-brand-border bg-brand-card-bg p-6 shadow-sm';
const LABEL = 'mb-1 flex items-center gap-1.5 text-[10px] font-bold uppercase tracking-wider text-brand-text-muted';

function Detail({ icon, label, children }: { icon: ReactNode; label: string; children: ReactNode }) {
  return (
    <div className="min-w-0">
      <p className={LABEL}>
        {icon}
        {label}
      </p>
      <p className="break-words text-sm font-medium text-brand-primary">{children}</p>
    </div>
  );
}

// Links in a description never open inside the page: the system opener
// takes those it may, after the host's check of their scheme.
function openLink(event: MouseEvent<HTMLDivElement>) {
  takeLinkClick(event, openExternal);
}

export function CalendarCard({ title, organizer, bodyText }: { title: string; organizer: string; bodyText: string | null }) {
  const fields = itemFields(bodyText);
  const description = fields.description ?? '';
  return (
    <div className={CARD} data-testid="calendar-card">
      <div className="flex items-start gap-4">
        <span className="flex h-14 w-14 shrink-0 items-center justify-center rounded-xl bg-blue-500/10 text-blue-500">
          <Calendar size={30} />
        </span>
        <div className="min-w-0">
          <h3 className="break-words text-lg font-bold text-brand-primary">{title}</h3>
          <p className="mt-1 flex items-center gap-1.5 text-xs font-medium text-brand-text-muted" data-testid="event-time">
            <Clock size={12} />
            {`${fields.start ?? ''} — ${fields.end ?? ''}`}
          </p>
        </div>
      </div>
      <div className="mt-6 grid grid-cols-2 gap-6">
        <Detail icon={<MapPin size={12} />} label="Location">
          {fieldOr(fields, 'location', 'Online Meeting')}
        </Detail>
        <Detail icon={<User size={12} />} label="Organizer">
          {organizer}
        </Detail>
      </div>
      <div className="mt-6 border-t border-brand-border pt-5">
        <p className={LABEL}>Description</p>
        {description === '' ? (
          <p className="text-sm italic text-brand-text-muted">No description provided.</p>
        ) : (
          <div
            className="event-description select-text break-words text-sm leading-relaxed text-brand-secondary"
            onClick={openLink}
            data-testid="event-description"
            dangerouslySetInnerHTML={{ __html: cleanDescription(description) }}
          />
        )}
      </div>
    </div>
  );
}

export function ContactCard({ name, email, bodyText }: { name: string; email: string; bodyText: string | null }) {
  const fields = itemFields(bodyText);
  return (
    <div className={CARD} data-testid="contact-card">
      <div className="flex items-center gap-4">
        <span className="flex h-16 w-16 shrink-0 items-center justify-center rounded-full bg-brand-accent/10 text-brand-accent">
          <User size={32} />
        </span>
        <div className="min-w-0">
          <h3 className="break-words text-2xl font-bold text-brand-primary">{name}</h3>
          <p className="mt-0.5 text-xs font-bold uppercase tracking-wider text-brand-accent">
            {fieldOr(fields, 'jobTitle', 'Contact')}
          </p>
        </div>
      </div>
      <div className="mt-6 grid grid-cols-2 gap-6">
        <div className="space-y-5">
          <Detail icon={<Mail size={12} />} label="Email Address">
            {email}
          </Detail>
          <Detail icon={<Phone size={12} />} label="Phone Number">
            {fieldOr(fields, 'phone', 'Not provided')}
          </Detail>
        </div>
        <div className="space-y-5">
          <Detail icon={<Briefcase size={12} />} label="Company">
            {fieldOr(fields, 'company', 'Personal Contact')}
          </Detail>
          <Detail icon={<Globe size={12} />} label="Website">
            {fieldOr(fields, 'website', 'N/A')}
          </Detail>
        </div>
      </div>
    </div>
  );
}

/** A task's fields or a note page's content, as text. */
export function TextCard({ kind, title, bodyText }: { kind: 'tasks' | 'journal'; title: string; bodyText: string | null }) {
  const text = bodyText ?? '';
  return (
    <div className={CARD} data-testid="text-card">
      <div className="mb-4 flex items-center gap-3">
        <span
          className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-xl ${
            kind === 'tasks' ? 'bg-green-500/10 text-green-600' : 'bg-orange-500/10 text-orange-500'
          }`}
        >
          {kind === 'tasks' ? <SquareCheckBig size={22} /> : <BookOpen size={22} />}
        </span>
        <h3 className="min-w-0 break-words text-base font-bold text-brand-primary">{title}</h3>
      </div>
      {text === '' ? (
        <p className="text-sm italic text-brand-text-muted">No content available.</p>
      ) : (
        <pre className="select-text whitespace-pre-wrap break-words font-sans text-sm text-brand-secondary">{text}</pre>
      )}
    </div>
  );
}
