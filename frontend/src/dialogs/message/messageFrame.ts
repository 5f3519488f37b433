// The document of the frame that shows a message's HTML body. The frame is
// sandboxed with no permissions and inherits the page's security policy, so
// the mail runs no script and loads nothing from the network.

const FRAME_STYLE = [
  'body { font-family: ui-sans-serif, system-ui, sans-serif; line-height: 1.6; color: #333; padding: 20px; margin: 0; }',
  'img { max-width: 100%; height: auto; }',
  'a { color: #007bff; text-decoration: none; }',
  'a:hover { text-decoration: underline; }',
].join('\n');

/** The wrapper document with the mail's HTML inserted as it is. */
export function messageDocument(bodyHtml: string): string {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><style>${FRAME_STYLE}</style></head><body>${bodyHtml}</body></html>`;
}
