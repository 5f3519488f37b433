// The folder pane's tree: one row per folder with its chevron, check box,
// folder image, label and message count. Children are drawn only while
// their parent is expanded, so a large list draws only what is open.

import { ChevronRight } from 'lucide-react';
import { memo, type MouseEvent } from 'react';
import { folderLabel, type FolderNode } from './folderTree';

export interface FolderTreeProps {
  roots: readonly FolderNode[];
  /** `id` of the folder whose rows are shown. */
  openFolder: string;
  expanded: ReadonlySet<string>;
  onToggleExpanded(id: string): void;
  onToggleSelected(id: string): void;
  onOpen(id: string): void;
}

type Handlers = Pick<FolderTreeProps, 'onToggleExpanded' | 'onToggleSelected' | 'onOpen'>;

interface NodeProps extends Handlers {
  node: FolderNode;
  depth: number;
  openFolder: string;
  expanded: ReadonlySet<string>;
}

const counts = new Intl.NumberFormat();

const TreeNode = memo(function TreeNode({ node, depth, openFolder, expanded, ...handlers }: NodeProps) {
  const hasChildren = node.subFolders.length > 0;
  const isExpanded = hasChildren && expanded.has(node.id);
  const isOpen = node.id === openFolder;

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
    <li role="treeitem" aria-expanded={hasChildren ? isExpanded : undefined} aria-selected={isOpen}>
      <div
        className={`group flex h-8 cursor-pointer items-center gap-1.5 pr-2 text-[13px] transition-colors ${
          isOpen
            ? 'bg-brand-accent/10 font-medium text-brand-accent'
            : 'text-brand-secondary hover:bg-brand-accent/5'
        }`}
        style={{ paddingLeft: `${0.5 + depth * 0.75}rem` }}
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
          className="h-3.5 w-3.5 shrink-0 cursor-pointer accent-brand-accent"
          checked={node.isSelected === true}
          onClick={(event) => event.stopPropagation()}
          onChange={() => handlers.onToggleSelected(node.id)}
          aria-label={`Select ${node.name}`}
        />
        <img src={isOpen ? 'open-folder.svg' : 'folder.svg'} alt="" className="h-4 w-4 shrink-0" draggable={false} />
        <span className="min-w-0 flex-1 truncate" title={node.name}>
          {folderLabel(node)}
        </span>
        {node.count > 0 && (
          <span className="shrink-0 text-[10px] font-bold tabular-nums text-brand-accent">
            {counts.format(node.count)}
          </span>
        )}
      </div>
      {isExpanded && (
        <ul role="group">
          {node.subFolders.map((child) => (
            <TreeNode
              key={child.id}
              node={child}
              depth={depth + 1}
              openFolder={openFolder}
              expanded={expanded}
              {...handlers}
            />
          ))}
        </ul>
      )}
    </li>
  );
});

export function FolderTree({ roots, openFolder, expanded, ...handlers }: FolderTreeProps) {
  return (
    <ul role="tree" aria-label="Folders" className="py-1">
      {roots.map((node) => (
        <TreeNode key={node.id} node={node} depth={0} openFolder={openFolder} expanded={expanded} {...handlers} />
      ))}
    </ul>
  );
}
