// The shapes of the host's answers and event payloads, checked where they
// enter the page: a value of another shape is refused with one text,
// "Unexpected answer from the host to {command}: {value}", instead of
// reaching a screen that would trip over it later.

import type {
  AttachmentMetadata,
  ConnectionRecord,
  EmailDetails,
  EmailPreview,
  FilterSettings,
  ImapFolder,
  ProgressState,
  ScheduledJob,
} from './records';

/** The error of a value that does not have the shape `what` answers. */
export function unexpected(what: string, value: unknown): Error {
  const text = JSON.stringify(value) ?? String(value);
  return new Error(`Unexpected answer from the host to ${what}: ${text.length > 200 ? `${text.slice(0, 200)}...` : text}`);
}

/** Whether a value has a shape; `normal` may tidy an accepted value (absent optional texts become null). */
export type Shape<T> = { test(value: unknown): boolean; normal?(value: T): T };

type Fields<T> = { [K in keyof T]-?: Shape<T[K]> };

const is = <T>(test: (value: unknown) => boolean): Shape<T> => ({ test });

const text = is<string>((value) => typeof value === 'string');
const number = is<number>((value) => typeof value === 'number' && Number.isFinite(value));
const flag = is<boolean>((value) => typeof value === 'boolean');
const none = is<null>((value) => value === null || value === undefined);
const texts = is<string[]>((value) => Array.isArray(value) && value.every((item) => typeof item === 'string'));

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const anyObject = is<Record<string, unknown>>(isObject);

/** null, absent, or the shape. */
function orNull<T>(shape: Shape<T>): Shape<T | null | undefined> {
  return is((value) => value === null || value === undefined || shape.test(value));
}

function listOf<T>(item: Shape<T>): Shape<T[]> {
  return is((value) => Array.isArray(value) && value.every((entry) => item.test(entry)));
}

/** An object whose listed keys have their shapes; other keys are let through untouched. */
function record<T>(fields: Fields<T>): Shape<T> {
  return is((value) =>
    isObject(value) && Object.entries<Shape<unknown>>(fields).every(([key, shape]) => shape.test(value[key])),
  );
}

const folder = record<ImapFolder>({ id: text, name: text, count: number, delimiter: orNull(text) as Shape<string | null> });

const row = record<EmailPreview>({ id: text, from: text, subject: text, date: text, size: text });

const attachment = record<AttachmentMetadata>({ filename: text, mime_type: text, size: number });

const details: Shape<EmailDetails> = {
  ...record<EmailDetails>({
    body_html: orNull(text) as Shape<string | null>,
    body_text: orNull(text) as Shape<string | null>,
    attachments: listOf(attachment),
  }),
  normal: (value) => ({ body_html: value.body_html ?? null, body_text: value.body_text ?? null, attachments: value.attachments }),
};

const progress = record<ProgressState>({ current: number, total: number, folder: text, is_running: flag });

const optionalText = orNull(text) as Shape<string | null>;

// A stored job's accounts come as the job file keeps them (without their
// secrets), so only their being objects is checked.
const connection = is<ConnectionRecord>(isObject);

// The options of a stored job: only their kinds are checked, a screen reads them as they are.
const filters = is<FilterSettings>(isObject);

const job = record<ScheduledJob>({
  id: text,
  cron_expression: text,
  frequency: text,
  source_config: connection,
  target_config: orNull(connection) as Shape<ConnectionRecord | null>,
  folders: texts,
  filters,
  format: text,
  output_path: text,
  target_label: text,
  is_export: flag,
  last_run: optionalText,
  last_status: optionalText,
});

/** The answer of each host command (see `HostCommands`). */
export const ANSWERS = {
  login_imap: listOf(folder),
  exchange_oauth_token: anyObject,
  fetch_emails: listOf(row),
  fetch_email_details: details,
  get_attachment_preview: text,
  download_attachment: text,
  detect_thunderbird_path: text,
  run_export: none,
  run_migration: none,
  pause_migration: none,
  resume_migration: none,
  stop_migration: none,
  get_current_progress: progress,
  add_scheduled_job: none,
  get_scheduled_jobs: listOf(job),
  remove_scheduled_job: none,
  open_log_folder: none,
  minimize_to_tray: none,
  has_tray: flag,
  exit_app: none,
};

/** The shapes the host's event payloads are made of. */
export const PAYLOAD_SHAPES = { progress, text, none, texts };

/** `value` as the shape has it, or the error naming `what`. */
export function checked<T>(what: string, shape: Shape<T>, value: unknown): T {
  if (!shape.test(value)) {
    throw unexpected(what, value);
  }
  return shape.normal ? shape.normal(value as T) : (value as T);
}
