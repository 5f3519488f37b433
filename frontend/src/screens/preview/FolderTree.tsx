// The folder pane's tree: one line per folder with its chevron, check box,
// folder image, label and message count. Children are listed only while
// their parent is expanded, and of the listed lines only those near the
// visible part of the pane are in the document, so a list of thousands of
// folders draws as quickly as a screenful.

import { ChevronRight } from 'lucide-react';
import { memo, useMemo, useState, type MouseEvent, type RefObject } from 'react';
import { folderLabel, folderTitle, visibleTreeRows, type FolderNode } from '../../model/folderTree';
import { useVisibleRange } from '../../ui/useVisibleRange';

/** Height of one line in pixels. */
export const TREE_ROW_HEIGHT = 32;

export interface FolderTreeProps {
  roots: readonly FolderNode[];
  /** `id` of the folder whose rows are shown. */
  openFolder: string;
  expanded: ReadonlySet<string>;
  /** The folder pane's scrolling container. */
  scrollRef: RefObject<HTMLDivElement | null>;
  onToggleExpanded(id: string): void;
  onToggleSelected(id: string): void;
  onOpen(id: string): void;
}

type Handlers = Pick<FolderTreeProps, 'onToggleExpanded' | 'onToggleSelected' | 'onOpen'>;

interface LineProps extends Handlers {
  node: FolderNode;
  depth: number;
  isOpen: boolean;
  isExpanded: boolean;
}

const counts = new Intl.NumberFormat();

const TreeLine = memo(function TreeLine({ node, depth, isOpen, isExpanded, ...handlers }: LineProps) {
  const hasChildren = node.subFolders.length > 0;

  // A container folder (no messages of its own) only folds and unfolds.
  const onRow = () => {
    if (node.count === 0 && hasChildren) {
      handlers.onToggleExpanded(node.id);
    } else if (!isOpen) {
      handlers.onOpen(node.id);
    }
  };
  const onChevron = (event: MouseEvent) => {
    if (hasChildren) {
      event.stopPropagation();
      handlers.onToggleExpanded(node.id);
    }
  };

  return (
    <li
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={hasChildren ? isExpanded : undefined}
      aria-selected={isOpen}
      className={`group flex cursor-pointer items-center gap-1.5 pr-2 text-[13px] transition-colors ${
        isOpen ? 'bg-brand-accent/10 font-medium text-brand-accent' : 'text-brand-secondary hover:bg-brand-accent/5'
      }`}
      style={{ height: TREE_ROW_HEIGHT, paddingLeft: `${0.5 + depth * 0.75}rem` }}
      onClick={onRow}
      data-folder-id={node.id}
      data-testid="folder-row"
    >
      <span
        className={`flex h-4 w-4 shrink-0 items-center justify-center rounded text-brand-text-muted ${
          hasChildren ? 'hover:bg-brand-accent/10 hover:text-brand-accent' : ''
        }`}
        onClick={onChevron}
        data-testid={hasChildren ? 'folder-chevron' : undefined}
      >
        {hasChildren && (
          <ChevronRight
            size={14}
            className={`transition-transform duration-200 ${isExpanded ? 'rotate-90' : ''}`}
            aria-label={isExpanded ? 'Collapse' : 'Expand'}
          />
        )}
      </span>
      <input
        type="checkbox"
        className="h-3.5 w-3.5 shrink-0 cursor-pointer accent-brand-accent dark:[color-scheme:dark]"
        checked={node.isSelected === true}
        onClick={(event) => event.stopPropagation()}
        onChange={() => handlers.onToggleSelected(node.id)}
        aria-label={`Select ${folderTitle(node)}`}
      />
      <img src={isOpen ? 'open-folder.svg' : 'folder.svg'} alt="" className="h-4 w-4 shrink-0" draggable={false} />
      <span className="min-w-0 flex-1 truncate" title={folderTitle(node)}>
        {folderLabel(node)}
      </span>
      {node.count > 0 && (
        <span className="shrink-0 text-[10px] font-bold tabular-nums text-brand-accent">{counts.format(node.count)}</span>
      )}
    </li>
  );
});

export function FolderTree({ roots, openFolder, expanded, scrollRef, ...handlers }: FolderTreeProps) {
  const rows = useMemo(() => visibleTreeRows(roots, expanded), [roots, expanded]);
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const { first, last } = useVisibleRange(scrollRef, list, rows.length, TREE_ROW_HEIGHT);
  return (
    <ul
      ref={setList}
      role="tree"
      aria-label="Folders"
      style={{ paddingTop: first * TREE_ROW_HEIGHT, paddingBottom: (rows.length - last) * TREE_ROW_HEIGHT }}
    >
      {rows.slice(first, last).map(({ node, depth }) => (
        <TreeLine
          key={node.id}
          node={node}
          depth={depth}
          isOpen={node.id === openFolder}
          isExpanded={expanded.has(node.id)}
          {...handlers}
        />
      ))}
    </ul>
  );
}
