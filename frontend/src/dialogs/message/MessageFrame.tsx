// The frame that shows a message's HTML body. It is sandboxed without
// scripts, forms or popups, so the mail runs nothing and opens nothing by
// itself; it shares the page's origin only so that the page can take the
// clicks on its links: a click never navigates the frame, and web and mail
// addresses go to the system opener instead. Escape pressed inside the
// frame reaches the dialog as if pressed beside it.

import { useCallback } from 'react';
import { openExternal } from '../linkHost';
import { takeLinkClick } from './links';
import { messageDocument } from './messageFrame';

const onLinkClick = (event: MouseEvent) => takeLinkClick(event, openExternal);

// A middle click would open a window of its own; links open only by a click.
const onOtherClick = (event: MouseEvent) => takeLinkClick(event, () => undefined);

const onKey = (event: KeyboardEvent) => {
  if (event.key === 'Escape') {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  }
};

export function MessageFrame({ bodyHtml }: { bodyHtml: string }) {
  // Each new document of the frame (a first load, another body) gets the handlers.
  const watch = useCallback((frame: HTMLIFrameElement) => {
    const doc = frame.contentDocument;
    if (doc === null) {
      return;
    }
    doc.addEventListener('click', onLinkClick, true);
    doc.addEventListener('auxclick', onOtherClick, true);
    doc.addEventListener('keydown', onKey, true);
  }, []);
  return (
    <iframe
      title="Email Content"
      sandbox="allow-same-origin"
      srcDoc={messageDocument(bodyHtml)}
      onLoad={(event) => watch(event.currentTarget)}
      className="h-[600px] w-full rounded-xl border-0 bg-white"
    />
  );
}
