// The message rows of the open folder, loaded page by page. Every opening of
// a folder (a click in the tree, another account) starts a new generation;
// each page request carries the generation it was asked for, and an answer
// of an older generation is dropped, so a slow page of one folder never
// lands under another.

import type { EmailPreview } from '../../services/records';

/** Rows asked for per request. */
export const PAGE_SIZE = 50;

export interface MessageListState {
  /** Which opening the state belongs to. */
  generation: number;
  rows: readonly EmailPreview[];
  /** The `id` of every listed row. */
  ids: ReadonlySet<string>;
  /** `offset` of the next page request. */
  nextOffset: number;
  /** Another page may exist. */
  morePages: boolean;
  /** The first page is being loaded. */
  loading: boolean;
  /** A further page is being loaded. */
  loadingMore: boolean;
  /** The host's text of the last failed load. */
  error: string | null;
}

export type MessageListAction =
  | { type: 'open'; generation: number }
  | { type: 'start'; generation: number; first: boolean }
  | { type: 'answer'; generation: number; first: boolean; offset: number; rows: readonly EmailPreview[] }
  | { type: 'fail'; generation: number; error: string };

export const initialMessageList: MessageListState = {
  generation: 0,
  rows: [],
  ids: new Set(),
  nextOffset: 0,
  morePages: true,
  loading: false,
  loadingMore: false,
  error: null,
};

export function messageListReducer(state: MessageListState, action: MessageListAction): MessageListState {
  if (action.type === 'open') {
    return { ...initialMessageList, generation: action.generation };
  }
  if (action.generation !== state.generation) {
    return state;
  }
  switch (action.type) {
    case 'start':
      return { ...state, loading: action.first, loadingMore: !action.first, error: null };
    case 'answer': {
      // A further page leaves out rows already listed; the offset still
      // moves by everything answered, so the next page starts after it.
      const ids = new Set(action.first ? [] : state.ids);
      const added: EmailPreview[] = [];
      for (const row of action.rows) {
        if (!ids.has(row.id)) {
          ids.add(row.id);
          added.push(row);
        }
      }
      // A virtual folder answers all its items for every offset: a page
      // that brings no new row is its end, also when it is a full one.
      const full = action.rows.length === PAGE_SIZE;
      return {
        ...state,
        rows: action.first ? added : [...state.rows, ...added],
        ids,
        nextOffset: action.rows.length > 0 ? action.offset + action.rows.length : state.nextOffset,
        morePages: full && added.length > 0,
        loading: false,
        loadingMore: false,
      };
    }
    case 'fail':
      return { ...state, error: action.error, loading: false, loadingMore: false };
  }
}

/** Whether the end marker in view should ask for the next page now. */
export function wantsNextPage(state: MessageListState): boolean {
  return state.morePages && !state.loading && !state.loadingMore && state.error === null;
}
