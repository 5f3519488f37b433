// The host's answers to the folder view's commands, checked before they are
// used: an answer of another shape is a failure with a text of its own, not
// a crash of the view.

import type { AttachmentMetadata, EmailDetails, EmailPreview, ImapFolder } from '../../services/records';

function unexpected(command: string, value: unknown): Error {
  const text = JSON.stringify(value) ?? String(value);
  return new Error(`Unexpected answer from the host to ${command}: ${text.length > 200 ? `${text.slice(0, 200)}...` : text}`);
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isTextOrNull = (value: unknown) => value === null || typeof value === 'string';

function isRow(value: unknown): value is EmailPreview {
  return isObject(value) && ['id', 'from', 'subject', 'date', 'size'].every((key) => typeof value[key] === 'string');
}

function isAttachment(value: unknown): value is AttachmentMetadata {
  return (
    isObject(value) &&
    typeof value.filename === 'string' &&
    typeof value.mime_type === 'string' &&
    typeof value.size === 'number'
  );
}

function isFolder(value: unknown): value is ImapFolder {
  return (
    isObject(value) &&
    typeof value.id === 'string' &&
    typeof value.name === 'string' &&
    typeof value.count === 'number' &&
    isTextOrNull(value.delimiter)
  );
}

/** The folder list of `login_imap`. */
export function asFolders(value: unknown): ImapFolder[] {
  if (!Array.isArray(value) || !value.every(isFolder)) {
    throw unexpected('login_imap', value);
  }
  return value;
}

/** A page of `fetch_emails`. */
export function asRows(value: unknown): EmailPreview[] {
  if (!Array.isArray(value) || !value.every(isRow)) {
    throw unexpected('fetch_emails', value);
  }
  return value;
}

/** The answer of `fetch_email_details`. */
export function asDetails(value: unknown): EmailDetails {
  if (
    !isObject(value) ||
    !isTextOrNull(value.body_html ?? null) ||
    !isTextOrNull(value.body_text ?? null) ||
    !Array.isArray(value.attachments) ||
    !value.attachments.every(isAttachment)
  ) {
    throw unexpected('fetch_email_details', value);
  }
  return {
    body_html: (value.body_html as string | null | undefined) ?? null,
    body_text: (value.body_text as string | null | undefined) ?? null,
    attachments: value.attachments,
  };
}

/** The base64 text of `get_attachment_preview`. */
export function asBase64(value: unknown): string {
  if (typeof value !== 'string') {
    throw unexpected('get_attachment_preview', value);
  }
  return value;
}
