// Step "preview": the folder tree with its check boxes at the left, the
// message table of the open folder at the right, loaded page by page as the
// list scrolls, the quick search and the filter panel over the loaded rows,
// and the message dialog. In batch mode it works on one queued account at a
// time; an account imported from a CSV file signs in with its own
// credentials (`login_imap`) when it is first shown, to list its folders.
// Its other host calls are `fetch_emails` and `fetch_email_details`.

import { Filter, LoaderCircle, RotateCw, Search, X } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type Dispatch,
  type SetStateAction,
} from 'react';
import { FilterPanel } from '../dialogs/FilterPanel';
import { MessageDialog } from '../dialogs/MessageDialog';
import { commands, errorText } from '../services';
import type { EmailDetails } from '../services/records';
import { folderScope, folderScopeText } from '../wizard/rules';
import type { BackupMode, BatchAccount, ConnectionRecord, EmailPreview, FolderEntry } from '../wizard/types';
import { AccountPicker } from './preview/AccountPicker';
import { folderKind } from './preview/columns';
import { FolderTree } from './preview/FolderTree';
import { buildFolderTree, selectedCount, toggleFolderSelection } from './preview/folderTree';
import { filterRows, filtersInForce, NO_FILTERS, type ListFilters } from '../model/listFilters';
import { initialMessageList, messageListReducer, PAGE_SIZE, wantsNextPage } from './preview/messageList';
import { MessageTable } from './preview/MessageTable';
import { Splitter } from './preview/Splitter';
import { useImportedFolders } from './preview/useImportedFolders';

export interface FolderPreviewProps {
  folders: FolderEntry[];
  setFolders: Dispatch<SetStateAction<FolderEntry[]>>;
  emails: EmailPreview[];
  setEmails: Dispatch<SetStateAction<EmailPreview[]>>;
  /** The signed-in source account. */
  credentials: ConnectionRecord | null;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  setBatchAccounts: Dispatch<SetStateAction<BatchAccount[]>>;
}

/** The folder opened when a list has no entries. */
const FALLBACK_FOLDER = 'INBOX';

const firstFolder = (folders: readonly FolderEntry[] | undefined): string => folders?.[0]?.id ?? FALLBACK_FOLDER;

interface DialogState {
  open: boolean;
  header: EmailPreview | null;
  details: EmailDetails | null;
  loading: boolean;
  /** The folder and account the row was shown under. */
  folder: string;
  credentials: ConnectionRecord | null;
}

const CLOSED: DialogState = { open: false, header: null, details: null, loading: false, folder: '', credentials: null };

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

export function FolderPreview(props: FolderPreviewProps) {
  const { backupMode, batchAccounts, setBatchAccounts, setFolders, setEmails } = props;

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
  const { retry } = useImportedFolders(account, index, setBatchAccounts);

  const [openFolder, setOpenFolder] = useState(() => firstFolder(batch ? batchAccounts[0].folders : props.folders));
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set([FALLBACK_FOLDER]));
  const [sidebarWidth, setSidebarWidth] = useState(240);
  const [list, dispatch] = useReducer(messageListReducer, initialMessageList);
  const [filters, setFilters] = useState<ListFilters>(NO_FILTERS);
  const [quickSearch, setQuickSearch] = useState('');
  const [filterOpen, setFilterOpen] = useState(false);
  const [dialog, setDialog] = useState<DialogState>(CLOSED);

  const roots = useMemo(() => buildFolderTree(workingFolders), [workingFolders]);
  const marked = useMemo(() => selectedCount(workingFolders), [workingFolders]);

  // What the asynchronous answers check against.
  const live = useRef({ credentials, openFolder });
  live.current = { credentials, openFolder };
  const generation = useRef(0);
  const detailsRequest = useRef(0);

  const scrollRef = useRef<HTMLDivElement>(null);
  const treeRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const [markerTick, markerMoved] = useReducer((n: number) => n + 1, 0);

  const loadPage = useCallback((forGeneration: number, offset: number, first: boolean) => {
    const { credentials: account, openFolder: folder } = live.current;
    if (account === null) {
      return;
    }
    dispatch({ type: 'start', generation: forGeneration, first });
    commands.fetchEmails(account, folder, offset, PAGE_SIZE).then(
      (rows) => dispatch({ type: 'answer', generation: forGeneration, first, offset, rows }),
      (error: unknown) => dispatch({ type: 'fail', generation: forGeneration, error: errorText(error) }),
    );
  }, []);

  // Opening a folder (at the start, from the tree, or with another account)
  // clears the rows and loads the first page under a new generation.
  const hasCredentials = credentials !== null;
  useEffect(() => {
    const opened = ++generation.current;
    dispatch({ type: 'open', generation: opened });
    if (hasCredentials) {
      loadPage(opened, 0, true);
    }
  }, [batch, index, openFolder, hasCredentials, loadPage]);

  // An imported account's folders have come: its first folder opens.
  const listedFirst = signIn?.state === 'signedIn' ? firstFolder(workingFolders) : null;
  useEffect(() => {
    if (listedFirst !== null) {
      setOpenFolder(listedFirst);
    }
  }, [listedFirst, index]);

  // The wizard keeps the loaded rows.
  useEffect(() => setEmails(list.rows as EmailPreview[]), [list.rows, setEmails]);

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

  const onToggleSelected = useCallback(
    (id: string) => {
      if (batch) {
        setBatchAccounts((queue) =>
          queue.map((entry, at) => {
            if (at !== index) {
              return entry;
            }
            const folders = toggleFolderSelection(entry.folders ?? [], id);
            return folders === entry.folders ? entry : { ...entry, folders };
          }),
        );
      } else {
        setFolders((folders) => toggleFolderSelection(folders, id));
      }
    },
    [batch, index, setBatchAccounts, setFolders],
  );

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

  const openMessage = (row: EmailPreview) => {
    const request = ++detailsRequest.current;
    const { credentials: account, openFolder: folder } = live.current;
    setDialog({ open: true, header: row, details: null, loading: account !== null, folder, credentials: account });
    if (account === null) {
      return;
    }
    // Only the answer for the row still shown is taken.
    const settle = (details: EmailDetails | null) => {
      if (detailsRequest.current === request) {
        setDialog((state) => ({ ...state, details, loading: false }));
      }
    };
    commands.fetchEmailDetails(account, folder, row.id).then(settle, () => settle(null));
  };

  const closeMessage = () => {
    detailsRequest.current += 1;
    setDialog((state) => ({ ...state, open: false }));
  };

  const filtered = filtersInForce(filters);
  const searching = quickSearch !== '' || filtered;
  const shown = useMemo(() => filterRows(list.rows, quickSearch, filters), [list.rows, quickSearch, filters]);
  const kind = folderKind(openFolder);
  const firstLoading = list.loading;
  const emptyText =
    shown.length > 0 || firstLoading || list.error !== null || !ready
      ? null
      : searching
        ? 'No emails match your filters'
        : 'No emails found in this folder';

  return (
    <div className="flex h-full w-full min-w-0" data-testid="screen" data-screen="FolderPreview">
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
            batch &&
            ready && (
              <span
                className="ml-auto rounded-full bg-brand-accent/10 px-2 py-0.5 text-[9px] font-bold text-brand-accent"
                title="No folder is ticked: every folder of this account will be processed."
                data-testid="selected-badge"
              >
                {folderScopeText(folderScope({ folders: workingFolders }))}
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
                onClick={retry}
                className="mt-2.5 flex items-center gap-1.5 rounded-md border border-red-500/30 px-2 py-1 text-[11px] font-semibold text-red-500 hover:bg-red-500/10"
              >
                <RotateCw size={12} />
                Try Again
              </button>
            </div>
          ) : listing || (workingFolders.length === 0 && signIn === undefined) ? (
            <div className="flex flex-col items-center gap-2 py-10 text-brand-text-muted opacity-60" data-testid="folders-loading">
              <LoaderCircle size={18} className="animate-spin" />
              <span className="text-[11px] font-medium">Loading folders...</span>
            </div>
          ) : workingFolders.length === 0 ? (
            <p className="px-4 py-10 text-center text-[11px] font-medium text-brand-text-muted" data-testid="no-folders">
              This account has no folders.
            </p>
          ) : (
            <FolderTree
              roots={roots}
              openFolder={openFolder}
              expanded={expanded}
              scrollRef={treeRef}
              onToggleExpanded={onToggleExpanded}
              onToggleSelected={onToggleSelected}
              onOpen={setOpenFolder}
            />
          )}
        </div>
      </aside>

      <Splitter onResize={setSidebarWidth} />

      <section className="flex min-w-0 flex-1 flex-col bg-brand-bg">
        <div className="flex h-10 shrink-0 items-center gap-2 border-b border-brand-border bg-brand-sidebar px-3">
          <div className="relative w-full max-w-xs">
            <Search size={13} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-brand-text-muted" />
            <input
              type="text"
              className="!py-1 !pl-8 !pr-2.5 text-xs"
              placeholder="Search..."
              value={quickSearch}
              onChange={(event) => setQuickSearch(event.target.value)}
              aria-label="Search the loaded messages"
            />
          </div>
          <button
            type="button"
            onClick={() => setFilterOpen(true)}
            className={`flex shrink-0 items-center gap-1.5 rounded-md border px-2.5 py-1 text-[11px] font-semibold ${
              filtered
                ? 'border-brand-accent bg-brand-accent/5 text-brand-accent'
                : 'border-brand-border text-brand-secondary hover:border-brand-accent/40'
            }`}
            data-testid="filter-button"
            data-active={filtered}
          >
            <Filter size={12} />
            Filter
          </button>
          {filtered && (
            <button
              type="button"
              title="Clear Filters"
              aria-label="Clear Filters"
              onClick={() => setFilters(NO_FILTERS)}
              className="shrink-0 rounded-md p-1 text-brand-text-muted hover:bg-red-500/10 hover:text-red-500"
            >
              <X size={14} />
            </button>
          )}
          <div className="ml-auto flex shrink-0 items-center gap-3">
            {firstLoading && <LoaderCircle size={14} className="animate-spin text-brand-accent" data-testid="toolbar-spinner" />}
            {batch && <AccountPicker accounts={batchAccounts} current={index} onPick={onPickAccount} />}
          </div>
        </div>

        <div ref={scrollRef} className="relative min-h-0 flex-1 overflow-y-auto" data-testid="message-list">
          {list.error !== null && (
            <p className="border-b border-red-500/20 bg-red-500/5 px-4 py-2 text-xs font-bold text-red-500" role="alert">
              {list.error}
            </p>
          )}
          <MessageTable
            kind={kind}
            folder={openFolder}
            rows={shown}
            scrollRef={scrollRef}
            emptyText={emptyText}
            onOpen={openMessage}
          />
          {firstLoading && list.rows.length === 0 && (
            <div className="flex flex-col items-center justify-center gap-3 py-20" data-testid="fetching">
              <span className="spinner inline-block h-9 w-9" />
              <p className="text-xs font-semibold text-brand-text-muted">Fetching Messages...</p>
            </div>
          )}
          {(list.loading || list.loadingMore) && list.rows.length > 0 && (
            <div className="flex items-center justify-center gap-2 py-3 text-[11px] font-medium text-brand-text-muted">
              <LoaderCircle size={13} className="animate-spin text-brand-accent" />
              Loading more messages...
            </div>
          )}
          {!list.morePages && list.rows.length > 0 && (
            <p className="py-3 text-center text-[10px] font-semibold uppercase tracking-wider text-brand-text-muted" data-testid="list-end">
              No more messages in this folder
            </p>
          )}
          <div ref={markerRef} className="h-4" aria-hidden="true" data-testid="end-marker" />
        </div>
      </section>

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
