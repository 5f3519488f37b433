// Which rows of a long list of equal-height rows lie in or near the visible
// part of its scrolling container. The list draws only those and stands in
// for the rest with their height, so thousands of rows cost what a screenful
// does.

import { useLayoutEffect, useState, type RefObject } from 'react';

export interface VisibleRange {
  /** First row to draw. */
  first: number;
  /** One past the last row to draw. */
  last: number;
}

// Rows drawn beyond each edge of the visible part.
const OVERSCAN = 12;
// Drawn before the container has been measured.
const INITIAL_ROWS = 40;

function measure(container: HTMLElement | null, start: HTMLElement | null, count: number, rowHeight: number): VisibleRange {
  if (container === null || start === null) {
    return { first: 0, last: Math.min(count, INITIAL_ROWS) };
  }
  const top = start.getBoundingClientRect().top - container.getBoundingClientRect().top;
  const first = Math.max(0, Math.floor(-top / rowHeight) - OVERSCAN);
  const last = Math.min(count, Math.ceil((container.clientHeight - top) / rowHeight) + OVERSCAN);
  return { first, last: Math.max(first, last) };
}

/**
 * The rows to draw of `count` rows of `rowHeight` pixels, the first of which
 * starts at the top of `start`, inside the scrolling `container`. Follows
 * scrolling and resizing; a change of `count` measures again.
 */
export function useVisibleRange(
  container: RefObject<HTMLElement | null>,
  start: HTMLElement | null,
  count: number,
  rowHeight: number,
): VisibleRange {
  const [range, setRange] = useState<VisibleRange>({ first: 0, last: Math.min(count, INITIAL_ROWS) });

  useLayoutEffect(() => {
    const scroller = container.current;
    const update = () =>
      setRange((previous) => {
        const next = measure(scroller, start, count, rowHeight);
        return next.first === previous.first && next.last === previous.last ? previous : next;
      });
    update();
    if (scroller === null) {
      return;
    }
    scroller.addEventListener('scroll', update, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    resize?.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', update);
      resize?.disconnect();
    };
  }, [container, start, count, rowHeight]);

  return { first: Math.min(range.first, count), last: Math.min(range.last, count) };
}
