// The folder pane of the folder view: the header with the selection badge,
// and the tree, or what stands in its place while the folders are listed,
// when their listing failed, or when there are none.

import { LoaderCircle, RotateCw } from 'lucide-react';
import type { RefObject } from 'react';
import type { FolderNode } from '../../model/folderTree';
import { FolderTree } from './FolderTree';

export interface FolderPaneProps {
  width: number;
  /** Folders ticked in the working account. */
  marked: number;
  /** The badge's text when none is ticked in batch mode; null hides it. */
  scopeText: string | null;
  /** The host's refusal of an imported account's sign-in. */
  signInError: string | null;
  /** The folders are being listed. */
  listing: boolean;
  /** The working account has an empty folder list. */
  empty: boolean;
  roots: FolderNode[];
  openFolder: string;
  expanded: ReadonlySet<string>;
  treeRef: RefObject<HTMLDivElement | null>;
  onRetry(): void;
  onToggleExpanded(id: string): void;
  onToggleSelected(id: string): void;
  onOpen(id: string): void;
}

export function FolderPane(props: FolderPaneProps) {
  const { width: sidebarWidth, marked, signInError, listing, roots, openFolder, expanded, treeRef } = props;
  return (
    <aside className="flex shrink-0 flex-col bg-brand-sidebar" style={{ width: sidebarWidth }} data-testid="folder-pane">
      <div className="flex h-10 shrink-0 items-center gap-2 border-b border-brand-border px-3">
        <img src="folder.svg" alt="" className="h-4 w-4" draggable={false} />
        <h2 className="text-[11px] font-bold uppercase tracking-wider text-brand-secondary">Folders</h2>
        {marked > 0 ? (
          <span
            className="ml-auto rounded-full bg-brand-accent px-2 py-0.5 text-[9px] font-bold text-white"
            data-testid="selected-badge"
          >
            {`${marked} Selected`}
          </span>
        ) : (
          props.scopeText !== null && (
            <span
              className="ml-auto rounded-full bg-brand-accent/10 px-2 py-0.5 text-[9px] font-bold text-brand-accent"
              title="No folder is ticked: every folder of this account will be processed."
              data-testid="selected-badge"
            >
              {props.scopeText}
            </span>
          )
        )}
      </div>
      <div ref={treeRef} className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden py-1">
        {signInError !== null ? (
          <div className="mx-3 my-4 rounded-lg border border-red-500/20 bg-red-500/5 p-3" role="alert" data-testid="folder-error">
            <p className="text-[11px] font-bold text-red-500">Could not list the folders of this account</p>
            <p className="mt-1 break-words text-[11px] text-red-500">{signInError}</p>
            <button
              type="button"
              onClick={props.onRetry}
              className="mt-2.5 flex items-center gap-1.5 rounded-md border border-red-500/30 px-2 py-1 text-[11px] font-semibold text-red-500 hover:bg-red-500/10"
            >
              <RotateCw size={12} />
              Try Again
            </button>
          </div>
        ) : listing ? (
          <div className="flex flex-col items-center gap-2 py-10 text-brand-text-muted opacity-60" data-testid="folders-loading">
            <LoaderCircle size={18} className="animate-spin" />
            <span className="text-[11px] font-medium">Loading folders...</span>
          </div>
        ) : props.empty ? (
          <p className="px-4 py-10 text-center text-[11px] font-medium text-brand-text-muted" data-testid="no-folders">
            This account has no folders.
          </p>
        ) : (
          <FolderTree
            roots={roots}
            openFolder={openFolder}
            expanded={expanded}
            scrollRef={treeRef}
            onToggleExpanded={props.onToggleExpanded}
            onToggleSelected={props.onToggleSelected}
            onOpen={props.onOpen}
          />
        )}
      </div>
    </aside>
  );
}
