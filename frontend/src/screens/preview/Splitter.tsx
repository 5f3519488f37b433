// The bar between the folder pane and the message pane: dragging it sets
// the folder pane's width to the pointer's position in the window, within
// the bounds.

import type { PointerEvent as ReactPointerEvent } from 'react';

export const SIDEBAR_MIN = 160;
export const SIDEBAR_MAX = 480;

/** The width after a pointer move to `x`: positions outside the bounds change nothing. */
export function widthAfterMove(width: number, x: number): number {
  return x >= SIDEBAR_MIN && x <= SIDEBAR_MAX ? x : width;
}

export function Splitter({ onResize }: { onResize(update: (width: number) => number): void }) {
  const start = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    const move = (moved: PointerEvent) => onResize((width) => widthAfterMove(width, moved.clientX));
    const end = () => {
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize the folder pane"
      className="relative z-20 w-[3px] shrink-0 cursor-col-resize bg-brand-border transition-colors hover:bg-brand-accent/50"
      onPointerDown={start}
      data-testid="splitter"
    />
  );
}
