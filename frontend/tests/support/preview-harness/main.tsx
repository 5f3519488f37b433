// The folder view on its own, inside the app's window frame, for the page
// tests and the page benchmark: the wizard's data comes from the test
// through `window.__previewHarness.mount(...)`, and what the view hands back
// (selection marks, loaded rows) can be read there.

import { StrictMode, useRef, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { FolderPreview } from '../../../src/screens/FolderPreview';
import { MessageTable } from '../../../src/screens/preview/MessageTable';
import { services } from '../../../src/services';
import { initialWizardState, type BackupMode, type BatchAccount, type ConnectionRecord, type EmailPreview, type FolderEntry } from '../../../src/wizard/types';
import { useWizard } from '../../../src/wizard/useWizard';
import '../../../src/index.css';

export interface HarnessSetup {
  folders?: FolderEntry[];
  credentials?: ConnectionRecord | null;
  backupMode?: BackupMode;
  batchAccounts?: BatchAccount[];
  dark?: boolean;
}

export interface HarnessState {
  folders: FolderEntry[];
  emails: EmailPreview[];
  batchAccounts: BatchAccount[];
}

const state: HarnessState = { folders: [], emails: [], batchAccounts: [] };

function Harness({ setup }: { setup: HarnessSetup }) {
  const wizard = useWizard(() => undefined, {
    ...initialWizardState,
    folders: setup.folders ?? [],
    batchAccounts: setup.batchAccounts ?? [],
  });
  const { folders, emails, batchAccounts } = wizard.state;
  Object.assign(state, { folders, emails, batchAccounts });
  return (
    <div className="screen-container">
      <main className="content">
        <FolderPreview
          folders={folders}
          credentials={setup.credentials ?? null}
          backupMode={setup.backupMode ?? 'single'}
          batchAccounts={batchAccounts}
          onToggleFolder={wizard.onToggleFolder}
          onRowsLoaded={wizard.onRowsLoaded}
          onImportedSignIn={wizard.onImportedSignIn}
        />
      </main>
    </div>
  );
}

// The message table alone, in a scrolling pane as the folder view has it.
function Table({ rows }: { rows: EmailPreview[] }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div className="screen-container">
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto">
        <MessageTable kind="mail" folder="INBOX" rows={rows} scrollRef={scrollRef} emptyText={null} onOpen={() => undefined} />
      </div>
    </div>
  );
}

let root: Root | null = null;

// Renders `element` into a fresh root; answers the time of the render and
// the layout that follows, in ms.
function timedMount(element: ReactElement): number {
  root?.unmount();
  root = createRoot(document.getElementById('root')!);
  const started = performance.now();
  flushSync(() => root!.render(<StrictMode>{element}</StrictMode>));
  document.body.getBoundingClientRect();
  return performance.now() - started;
}

const harness = {
  /** Shows the folder view afresh; answers how long the first render and layout took, in ms. */
  mount(setup: HarnessSetup): number {
    document.documentElement.classList.toggle('dark', setup.dark === true);
    return timedMount(<Harness setup={setup} />);
  },
  /** Shows the message table alone with these rows; answers the time it took, in ms. */
  mountTable(rows: EmailPreview[]): number {
    return timedMount(<Table rows={rows} />);
  },
  state: (): HarnessState => ({ ...state }),
};

declare global {
  interface Window {
    __previewHarness: typeof harness;
  }
}

window.__VANTOREL__ = services;
window.__previewHarness = harness;
