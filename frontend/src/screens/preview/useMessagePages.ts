// The paging of the open folder's message list: every opening (the folder,
// the account or the sign-in changes) loads the first page under a new
// generation, and the end marker coming into view asks for the next one.
// The loaded rows go to `onRowsLoaded` as each change of them comes.

import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { commands, errorText } from '../../services';
import type { ConnectionRecord, EmailPreview } from '../../services/records';
import {
  initialMessageList,
  messageListReducer,
  PAGE_SIZE,
  wantsNextPage,
  type MessageListAction,
  type MessageListState,
} from './messageList';

// At least a tenth of the end marker lies inside the scrolling list.
function markerInView(marker: HTMLElement | null, list: HTMLElement | null): boolean {
  if (marker === null || list === null) {
    return false;
  }
  const m = marker.getBoundingClientRect();
  const l = list.getBoundingClientRect();
  const visible = Math.min(m.bottom, l.bottom) - Math.max(m.top, l.top);
  return m.height > 0 && visible >= m.height * 0.1;
}

export interface MessagePages {
  list: MessageListState;
  /** The scrolling list and the end marker inside it. */
  scrollRef: React.RefObject<HTMLDivElement | null>;
  markerRef: React.RefObject<HTMLDivElement | null>;
}

/**
 * `opening` names the current opening: a change of it (another folder or
 * account) starts a new generation. No page is asked for without
 * `credentials`.
 */
export function useMessagePages(
  credentials: ConnectionRecord | null,
  folder: string,
  opening: string,
  onRowsLoaded: (rows: EmailPreview[]) => void,
): MessagePages {
  const [list, setList] = useState<MessageListState>(initialMessageList);
  const current = useRef(list);
  const handOver = useRef(onRowsLoaded);
  handOver.current = onRowsLoaded;

  // Each change of the list goes through here; new rows go on to the wizard at once.
  const apply = useCallback((action: MessageListAction) => {
    const before = current.current;
    const after = messageListReducer(before, action);
    current.current = after;
    setList(after);
    if (after.rows !== before.rows) {
      handOver.current(after.rows as EmailPreview[]);
    }
  }, []);

  // What the asynchronous answers check against.
  const live = useRef({ credentials, folder });
  live.current = { credentials, folder };
  const generation = useRef(0);

  const scrollRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const [markerTick, markerMoved] = useReducer((n: number) => n + 1, 0);

  const loadPage = useCallback(
    (forGeneration: number, offset: number, first: boolean) => {
      const { credentials: account, folder: opened } = live.current;
      if (account === null) {
        return;
      }
      apply({ type: 'start', generation: forGeneration, first });
      commands.fetchEmails(account, opened, offset, PAGE_SIZE).then(
        (rows) => apply({ type: 'answer', generation: forGeneration, first, offset, rows }),
        (error: unknown) => apply({ type: 'fail', generation: forGeneration, error: errorText(error) }),
      );
    },
    [apply],
  );

  // Opening a folder (at the start, from the tree, or with another account)
  // clears the rows and loads the first page under a new generation.
  const hasCredentials = credentials !== null;
  useEffect(() => {
    const opened = ++generation.current;
    apply({ type: 'open', generation: opened });
    if (hasCredentials) {
      loadPage(opened, 0, true);
    }
  }, [opening, folder, hasCredentials, loadPage, apply]);

  // The end marker in view asks for the next page; looked at again whenever
  // a load ends, so a short list goes on loading until a short page.
  useEffect(() => {
    if (list.generation !== generation.current || !wantsNextPage(list) || live.current.credentials === null) {
      return;
    }
    if (markerInView(markerRef.current, scrollRef.current)) {
      loadPage(list.generation, list.nextOffset, false);
    }
  }, [list, markerTick, loadPage]);

  useEffect(() => {
    const marker = markerRef.current;
    const root = scrollRef.current;
    if (marker === null || root === null || typeof IntersectionObserver === 'undefined') {
      return;
    }
    const observer = new IntersectionObserver(markerMoved, { root, threshold: [0, 0.1, 1] });
    observer.observe(marker);
    return () => observer.disconnect();
  }, []);

  return { list, scrollRef, markerRef };
}
