// A link to a web or mail address outside the app. It opens with the
// system's default application through the opener service (which checks
// the scheme), never inside the web view; a failure is ignored.

import type { MouseEvent, ReactNode } from 'react';
import { opener } from '../services';

export function openExternal(url: string): void {
  opener.openUrl(url).catch((error: unknown) => console.error(`Could not open ${url}:`, error));
}

export function ExternalLink({ href, className, children }: { href: string; className?: string; children: ReactNode }) {
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    openExternal(href);
  };
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" className={className} onClick={onClick} draggable={false}>
      {children}
    </a>
  );
}
