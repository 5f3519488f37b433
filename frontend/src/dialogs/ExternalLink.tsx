// A link to a web or mail address outside the app; it opens as
// `openExternal` opens it.

import type { MouseEvent, ReactNode } from 'react';
import { openExternal } from './linkHost';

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
