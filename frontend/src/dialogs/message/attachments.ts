// How the message dialog draws an attachment: its size text, its type icon,
// its subtype label and the kind of preview its type allows.

const UNITS = ['B', 'KB', 'MB', 'GB'];

/** "0 B", "500 B", "1 KB", "1.5 KB", "1 MB"; a terabyte and more in GB. */
export function sizeText(bytes: number): string {
  if (bytes <= 0 || !Number.isFinite(bytes)) {
    return '0 B';
  }
  const step = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** step) * 10) / 10;
  return `${value} ${UNITS[step]}`;
}

/**
 * The name of a file the host wrote, from its path: the host may have
 * written another name than the attachment's (the next free one, controls
 * left out).
 */
export function writtenFileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The part of `mime_type` after "/", or "FILE". */
export function subtypeLabel(mimeType: string): string {
  const at = mimeType.indexOf('/');
  return at < 0 ? 'FILE' : mimeType.slice(at + 1);
}

export type AttachmentIcon = 'picture' | 'document' | 'archive' | 'media' | 'other';

/** The type icon of an attachment, tested in this order. */
export function attachmentIcon(mimeType: string): AttachmentIcon {
  if (mimeType.includes('svg') || mimeType.startsWith('image/')) {
    return 'picture';
  }
  if (mimeType.includes('pdf') || mimeType.includes('doc')) {
    return 'document';
  }
  if (mimeType.includes('zip') || mimeType.includes('rar')) {
    return 'archive';
  }
  if (mimeType.startsWith('audio/') || mimeType.startsWith('video/')) {
    return 'media';
  }
  return 'other';
}

export type PreviewMedia = 'image' | 'video' | 'audio' | 'none';

/** How a fetched attachment is shown in the preview box. */
export function previewMedia(mimeType: string): PreviewMedia {
  if (mimeType.includes('svg') || mimeType.startsWith('image/')) {
    return 'image';
  }
  if (mimeType.startsWith('video/')) {
    return 'video';
  }
  if (mimeType.startsWith('audio/')) {
    return 'audio';
  }
  return 'none';
}

/** The preview's data URL from the host's base64 answer. */
export function previewUrl(mimeType: string, base64: string): string {
  return `data:${mimeType};base64,${base64}`;
}
