// The page's root: the window frame (title bar, content, footer), the wizard
// state, the screen of the current step and the dialogs of the shell.

import { useEffect, useRef, useState } from 'react';
import { AboutDialog } from './dialogs/AboutDialog';
import { ExitDialog } from './dialogs/ExitDialog';
import { HelpDialog } from './dialogs/HelpDialog';
import { ModeDialog } from './dialogs/ModeDialog';
import { BatchQueue } from './screens/BatchQueue';
import { ExportPanel } from './screens/ExportPanel';
import { FolderPreview } from './screens/FolderPreview';
import { SourceSignIn } from './screens/SourceSignIn';
import { appWindow, commands, log, opener } from './services';
import { settings } from './settings';
import { Footer } from './shell/Footer';
import { openFirstRunPage } from './shell/startup';
import { applyTheme, useTheme } from './shell/theme';
import { TitleBar } from './shell/TitleBar';
import type { BackupMode } from './wizard/types';
import { selectedFolderNames } from './wizard/rules';
import { useWizard } from './wizard/useWizard';

// Calls whose outcome the shell does not wait for: a failure goes to the
// console only.
function fireAndForget(what: string, call: () => Promise<unknown>): void {
  call().catch((error: unknown) => console.error(`${what} failed:`, error));
}

const logInfo = (message: string): void => void log.info(message);

export function App() {
  const wizard = useWizard(logInfo);
  const { state } = wizard;
  const [isDarkMode, toggleTheme] = useTheme();
  const [modeOpen, setModeOpen] = useState(true);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [exitOpen, setExitOpen] = useState(false);
  // Asked again whenever the exit dialog opens: a tray may come or go.
  const [trayAvailable, setTrayAvailable] = useState(false);
  const openExitDialog = () => {
    setExitOpen(true);
    commands.hasTray().then(
      (tray) => setTrayAvailable(tray === true),
      () => setTrayAvailable(false),
    );
  };

  // Once after the first display: first-run page, theme, start-up line.
  const started = useRef(false);
  const darkAtStart = useRef(isDarkMode);
  useEffect(() => {
    if (started.current) {
      return;
    }
    started.current = true;
    openFirstRunPage(opener.openUrl, settings.firstRunUrl);
    applyTheme(darkAtStart.current);
    logInfo('App started successfully.');
  }, []);

  const selectMode = (mode: BackupMode) => {
    wizard.selectMode(mode);
    setModeOpen(false);
  };

  let screen;
  switch (state.step) {
    case 'auth':
      screen = (
        <SourceSignIn
          onLogin={wizard.onLogin}
          onAuthSuccess={wizard.onAuthSuccess}
          isDarkMode={isDarkMode}
          selectedProvider={state.selectedProvider}
          onSelectProvider={wizard.onSelectProvider}
          backupMode={state.backupMode}
          batchAccounts={state.batchAccounts}
          onBulkImport={wizard.onBulkImport}
        />
      );
      break;
    case 'batch':
      screen = (
        <BatchQueue
          accounts={state.batchAccounts}
          onRemove={wizard.onRemoveAccount}
          onAddMore={wizard.onAddMore}
          onClear={wizard.onClearQueue}
        />
      );
      break;
    case 'preview':
      screen = (
        <FolderPreview
          folders={state.folders}
          credentials={state.sourceCredentials}
          backupMode={state.backupMode}
          batchAccounts={state.batchAccounts}
          onToggleFolder={wizard.onToggleFolder}
          onRowsLoaded={wizard.onRowsLoaded}
          onImportedSignIn={wizard.onImportedSignIn}
        />
      );
      break;
    case 'export':
      screen = (
        <ExportPanel
          sourceCredentials={state.sourceCredentials}
          selectedFolders={selectedFolderNames(state.folders)}
          onExecutingChange={wizard.onExecutingChange}
          backupMode={state.backupMode}
          batchAccounts={state.batchAccounts}
        />
      );
      break;
  }

  return (
    <div className="screen-container">
      <TitleBar
        isDarkMode={isDarkMode}
        onToggleTheme={toggleTheme}
        onHelp={() => setHelpOpen(true)}
        onInfo={() => setAboutOpen(true)}
        onMinimize={() => fireAndForget('Minimize', appWindow.minimize)}
        onToggleMaximize={() => fireAndForget('Maximize', appWindow.toggleMaximize)}
        onClose={openExitDialog}
        onDragStart={() => fireAndForget('Moving the window', appWindow.startDragging)}
      />
      {/* A new step mounts its screen afresh. */}
      <main className="content" key={state.step} data-step={state.step}>
        {screen}
      </main>
      <Footer
        showBack={state.step !== 'auth'}
        backDisabled={state.isExecuting}
        showNext={state.step !== 'export'}
        nextDisabled={wizard.nextDisabled}
        status={wizard.status}
        onBack={wizard.back}
        onNext={wizard.next}
        onLogs={() => fireAndForget('open_log_folder', commands.openLogFolder)}
      />

      <ModeDialog isOpen={modeOpen} onSelect={selectMode} />
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <HelpDialog isOpen={helpOpen} onClose={() => setHelpOpen(false)} />
      <ExitDialog
        isOpen={exitOpen}
        trayAvailable={trayAvailable}
        onClose={() => setExitOpen(false)}
        onConfirm={() => fireAndForget('exit_app', commands.exitApp)}
        onMinimize={() => {
          fireAndForget('minimize_to_tray', commands.minimizeToTray);
          setExitOpen(false);
        }}
      />
    </div>
  );
}
