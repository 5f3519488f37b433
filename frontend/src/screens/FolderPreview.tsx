// Step "preview": the folder tree with its check boxes at the left, the
// message table of the open folder at the right, loaded page by page as the
// list scrolls, the quick search and the filter panel over the loaded rows,
// and the message dialog. In batch mode it works on one queued account at a
// time; an account imported from a CSV file signs in with its own
// credentials (`login_imap`) when it is first shown, to list its folders.
// Its other host calls are `fetch_emails` and `fetch_email_details`. This
// is the view's container: the paging, the sign-ins and the message dialog
// are hooks of their own, the panes are views.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { FilterPanel } from '../dialogs/FilterPanel';
import { MessageDialog } from '../dialogs/MessageDialog';
import { buildFolderTree, selectedCount } from '../model/folderTree';
import { filterRows, filtersInForce, NO_FILTERS, type ListFilters } from '../model/listFilters';
import { folderScope, folderScopeText, type SignInOutcome } from '../wizard/rules';
import type { BackupMode, BatchAccount, ConnectionRecord, EmailPreview, FolderEntry } from '../wizard/types';
import { folderKind } from './preview/columns';
import { FolderPane } from './preview/FolderPane';
import { MessagePane } from './preview/MessagePane';
import { Splitter } from './preview/Splitter';
import { useImportedFolders } from './preview/useImportedFolders';
import { useMessageDetails } from './preview/useMessageDetails';
import { useMessagePages } from './preview/useMessagePages';

export interface FolderPreviewProps {
  folders: FolderEntry[];
  /** The signed-in source account. */
  credentials: ConnectionRecord | null;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  /** A folder's check box: in the single account's list (`account` null), or in the queued account at `account`. */
  onToggleFolder(id: string, account: number | null): void;
  /** The rows loaded so far, on every change of them. */
  onRowsLoaded(rows: EmailPreview[]): void;
  /** An imported account's sign-in came to `outcome`, or a new try is asked for. */
  onImportedSignIn(index: number, email: string, outcome: SignInOutcome): void;
}

/** The folder opened when a list has no entries. */
const FALLBACK_FOLDER = 'INBOX';

const firstFolder = (folders: readonly FolderEntry[] | undefined): string => folders?.[0]?.id ?? FALLBACK_FOLDER;

export function FolderPreview(props: FolderPreviewProps) {
  const { backupMode, batchAccounts, onToggleFolder } = props;

  // The working account: the current queue entry in batch mode.
  const batch = backupMode === 'batch' && batchAccounts.length > 0;
  const [accountIndex, setAccountIndex] = useState(0);
  const index = Math.min(accountIndex, Math.max(batchAccounts.length - 1, 0));
  const account = batch ? batchAccounts[index] : null;
  const workingFolders = useMemo(() => (account ? account.folders ?? [] : props.folders), [account, props.folders]);
  // An imported account lists its folders first; until then, and after a
  // refused sign-in, no message is asked for.
  const signIn = account?.signIn;
  const listing = signIn?.state === 'untried';
  const signInError = signIn?.state === 'failed' ? signIn.error : null;
  const ready = signIn === undefined || signIn.state === 'signedIn';
  const credentials = !ready ? null : account ? account.credentials : props.credentials;

  const [openFolder, setOpenFolder] = useState(() => firstFolder(batch ? batchAccounts[0].folders : props.folders));
  // An imported account's folders have come: its first folder opens.
  const listedFirst = signIn?.state === 'signedIn' ? firstFolder(workingFolders) : null;
  useEffect(() => {
    if (listedFirst !== null) {
      setOpenFolder(listedFirst);
    }
  }, [listedFirst, index]);

  const { retry } = useImportedFolders(account, index, props.onImportedSignIn);
  const { list, scrollRef, markerRef } = useMessagePages(credentials, openFolder, `${batch}:${index}`, props.onRowsLoaded);
  const { dialog, openMessage, closeMessage } = useMessageDetails();

  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set([FALLBACK_FOLDER]));
  const [sidebarWidth, setSidebarWidth] = useState(240);
  const [filters, setFilters] = useState<ListFilters>(NO_FILTERS);
  const [quickSearch, setQuickSearch] = useState('');
  const [filterOpen, setFilterOpen] = useState(false);
  const treeRef = useRef<HTMLDivElement>(null);

  const roots = useMemo(() => buildFolderTree(workingFolders), [workingFolders]);
  const marked = useMemo(() => selectedCount(workingFolders), [workingFolders]);

  const onToggleSelected = useCallback((id: string) => onToggleFolder(id, batch ? index : null), [batch, index, onToggleFolder]);

  const onToggleExpanded = useCallback((id: string) => {
    setExpanded((ids) => {
      const next = new Set(ids);
      if (!next.delete(id)) {
        next.add(id);
      }
      return next;
    });
  }, []);

  const onPickAccount = (picked: number) => {
    if (picked === index) {
      return;
    }
    setAccountIndex(picked);
    setOpenFolder(firstFolder(batchAccounts[picked]?.folders));
  };

  const filtered = filtersInForce(filters);
  const searching = quickSearch !== '' || filtered;
  const shown = useMemo(() => filterRows(list.rows, quickSearch, filters), [list.rows, quickSearch, filters]);
  const emptyText =
    shown.length > 0 || list.loading || list.error !== null || !ready
      ? null
      : searching
        ? 'No emails match your filters'
        : 'No emails found in this folder';

  return (
    <div className="flex h-full w-full min-w-0" data-testid="screen" data-screen="FolderPreview">
      <FolderPane
        width={sidebarWidth}
        marked={marked}
        scopeText={batch && ready ? folderScopeText(folderScope({ folders: workingFolders })) : null}
        signInError={signInError}
        listing={listing || (workingFolders.length === 0 && signIn === undefined)}
        empty={workingFolders.length === 0}
        roots={roots}
        openFolder={openFolder}
        expanded={expanded}
        treeRef={treeRef}
        onRetry={retry}
        onToggleExpanded={onToggleExpanded}
        onToggleSelected={onToggleSelected}
        onOpen={setOpenFolder}
      />

      <Splitter onResize={setSidebarWidth} />

      <MessagePane
        list={list}
        shown={shown}
        emptyText={emptyText}
        kind={folderKind(openFolder)}
        openFolder={openFolder}
        quickSearch={quickSearch}
        onQuickSearch={setQuickSearch}
        filtered={filtered}
        onOpenFilters={() => setFilterOpen(true)}
        onClearFilters={() => setFilters(NO_FILTERS)}
        accounts={batch ? batchAccounts : null}
        accountIndex={index}
        onPickAccount={onPickAccount}
        scrollRef={scrollRef}
        markerRef={markerRef}
        onOpenMessage={(row) => openMessage(row, credentials, openFolder)}
      />

      <MessageDialog
        isOpen={dialog.open}
        onClose={closeMessage}
        header={dialog.header}
        details={dialog.details}
        isLoading={dialog.loading}
        credentials={dialog.credentials}
        folder={dialog.folder}
      />
      <FilterPanel
        isOpen={filterOpen}
        onClose={() => setFilterOpen(false)}
        onApply={(applied) => {
          setFilters(applied);
          setFilterOpen(false);
        }}
        currentFilters={filters}
      />
    </div>
  );
}
