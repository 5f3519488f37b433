// Step "export": write the selected mail to files in a chosen format, or
// copy it into a migration target's account. The screen holds the format,
// the options, the output path, the selected target with the form state of
// every target, and the destination label; all start afresh on every visit
// of the step except the target form states, which live in local storage
// without their secrets.

import { ClipboardList, Download, Funnel, Share2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { defaultFormatId } from '../catalogues/exportFormats';
import { DEFAULT_TARGET_ID, targetById, THUNDERBIRD_TARGET_ID } from '../catalogues/migrationTargets';
import { ScheduleDialog } from '../dialogs/ScheduleDialog';
import { ScheduleListDialog } from '../dialogs/ScheduleListDialog';
import { ServerDirectoryDialog } from '../dialogs/ServerDirectoryDialog';
import { useBrowserSignIn } from '../oauth';
import { commands, dialog, errorText, log, path } from '../services';
import type { BackupMode, BatchAccount, ConnectionRecord } from '../wizard/types';
import { dateFilterProblem } from '../model/dateField';
import { FormatGrid } from './export/FormatGrid';
import { JobArea } from './export/JobArea';
import { OptionsCards, type DateTexts } from './export/OptionsCards';
import { DEFAULT_OPTIONS, optionBlock, OUTPUT_FOLDER_NAME, type ExportOptions, type ExportTab } from './export/options';
import { choiceClass, SearchField, SelectionMark } from '../ui/parts';
import { DestinationCard, OutputPathCard } from './export/PathCards';
import { ScheduleButtons, scheduleJob } from './export/ScheduleButtons';
import type { ScheduleChoice } from '../model/schedule';
import { BATCH_REFUSAL } from './export/scheduledJob';
import { TargetGrid } from './export/TargetGrid';
import { SignedInLine, TargetSignInPanel } from './export/TargetSignInPanel';
import {
  DEFAULT_DESTINATION,
  loadTargetStates,
  patchTarget,
  saveTargetStates,
  serverRulePatch,
  SIGNED_OUT_PATCH,
  signedInPatch,
  signInRequest,
  targetState,
  type TargetFormState,
  type TargetStates,
} from './export/targetState';
import { useJobRunner } from './export/useJobRunner';

export interface ExportPanelProps {
  sourceCredentials: ConnectionRecord | null;
  /** The `name` of every selected folder, in list order. */
  selectedFolders: string[];
  /** Tells the shell that a job started or ended (Back is locked meanwhile). */
  onExecutingChange(executing: boolean): void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
}

const TABS: readonly { value: ExportTab; label: string; icon: ReactNode }[] = [
  { value: 'export', label: 'Backup to File Formats', icon: <Download size={15} /> },
  { value: 'migration', label: 'Migrate to Email Client', icon: <Share2 size={15} /> },
];

export function ExportPanel(props: ExportPanelProps) {
  const [tab, setTab] = useState<ExportTab>('export');
  const [formatId, setFormatId] = useState<string | null>(() => defaultFormatId());
  const [search, setSearch] = useState('');
  const [options, setOptions] = useState<ExportOptions>(() => ({ ...DEFAULT_OPTIONS }));
  const [dateTexts, setDateTexts] = useState<DateTexts>({ from: '', to: '' });
  // Empty (the field shows its placeholder) until the Desktop folder is known.
  const [outputPath, setOutputPath] = useState('');
  const [targetId, setTargetId] = useState(DEFAULT_TARGET_ID);
  const [targetStates, setTargetStates] = useState<TargetStates>(() => loadTargetStates(window.localStorage));
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const [panelError, setPanelError] = useState<string | null>(null);
  const [directoryOpen, setDirectoryOpen] = useState(false);
  const [destination, setDestination] = useState(DEFAULT_DESTINATION);
  const [scheduleOpen, setScheduleOpen] = useState(false);
  const [schedulesOpen, setSchedulesOpen] = useState(false);
  const job = useJobRunner(props.onExecutingChange);
  const locked = job.executing;

  const target = targetById(targetId)!;
  const selected = targetState(targetStates, targetId);
  // The states as they are now, for answers that arrive later.
  const statesNow = useRef(targetStates);
  statesNow.current = targetStates;

  const patchOf = useCallback(
    (id: string) => (patch: Partial<TargetFormState>) => setTargetStates((states) => patchTarget(states, id, patch)),
    [],
  );

  // Google, Office 365, Zoho and Yahoo: the sign-in through the browser.
  const browserSignIn = useBrowserSignIn({
    side: 'target',
    selectedProvider: targetId,
    row: targetById,
    form: (id) => targetState(statesNow.current, id),
    setError: setPanelError,
    onSignedIn: (result) => patchOf(result.provider)({ ...result.fields, resultData: result.connection }),
  });

  // The whole map goes back to storage after every change, without secrets.
  useEffect(() => saveTargetStates(window.localStorage, targetStates), [targetStates]);

  // The selected target's server follows its row, region and domain fields.
  useEffect(() => {
    setTargetStates((states) => {
      const patch = serverRulePatch(targetId, targetState(states, targetId));
      return patch ? patchTarget(states, targetId, patch) : states;
    });
  }, [targetId, selected.zohoRegion, selected.hostingerDomain, selected.godaddyDomain, selected.exchangeDomain]);

  const choice = tab === 'export' ? `Format chosen for export: ${formatId ?? ''}` : `Email client chosen for migration: ${targetId}`;
  useEffect(() => void log.info(choice), [choice]);

  // The Desktop default of the output path, then whether a job already runs.
  const readCurrent = job.readCurrent;
  useEffect(() => {
    let live = true;
    (async () => {
      const desktop = await path.desktopDir();
      const joined = await path.join(desktop, OUTPUT_FOLDER_NAME);
      if (!live) {
        return;
      }
      // A path typed meanwhile stays.
      setOutputPath((current) => (current === '' ? joined : current));
      await readCurrent();
    })().catch((error: unknown) => console.error('Failed to initialize desktop path or progress:', error));
    return () => {
      live = false;
    };
  }, [readCurrent]);

  const selectTarget = (id: string) => {
    if (!locked) {
      setTargetId(id);
      setPanelError(null);
    }
  };

  const connect = async () => {
    const id = targetId;
    void log.info(`Authenticating target email client: ${id}`);
    const request = signInRequest(id, selected);
    if ('error' in request) {
      setPanelError(request.error);
      return;
    }
    if (busyNow.current) {
      return;
    }
    busyNow.current = true;
    setBusy(true);
    setPanelError(null);
    try {
      await commands.loginImap(request.args);
      // Into the target it was started for, whichever is shown by now.
      patchOf(id)(signedInPatch(id, request.args));
    } catch (error) {
      setPanelError(errorText(error));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const detectThunderbird = async () => {
    try {
      const profile = await commands.detectThunderbirdPath();
      patchOf(THUNDERBIRD_TARGET_ID)({ thunderbirdPath: profile, isAuthenticated: true });
    } catch (error) {
      const text = errorText(error) || 'Could not detect Thunderbird profile.';
      dialog.message(text, { title: 'Thunderbird', kind: 'error' }).catch((failure: unknown) => {
        console.error('Could not show the message box:', failure, text);
      });
    }
  };

  const browse = async () => {
    try {
      const chosen = await dialog.open({ directory: true });
      if (chosen) {
        setOutputPath(chosen);
      }
    } catch (error) {
      console.error('The folder picker failed:', error);
    }
  };

  const patchOptions = (patch: Partial<ExportOptions>) => setOptions((current) => ({ ...current, ...patch }));

  const signInShown = tab === 'migration' && !selected.isAuthenticated;
  const datesProblem = dateFilterProblem(options.isDateFilterEnabled, dateTexts);

  // The run takes the screen's state as it stands at the click, once.
  const startRun = () =>
    void job.run(
      {
        backupMode: props.backupMode,
        sourceCredentials: props.sourceCredentials,
        selectedFolders: props.selectedFolders,
        batchAccounts: props.batchAccounts,
      },
      {
        tab,
        targetId,
        target: selected,
        format: formatId ?? '',
        outputPath,
        destination,
        block: optionBlock(options),
        datesProblem,
      },
    );

  // The job is a snapshot of the screen at the moment of saving.
  const schedule = (choice: ScheduleChoice) =>
    void scheduleJob(
      props.backupMode,
      {
        sourceCredentials: props.sourceCredentials,
        selectedFolders: props.selectedFolders,
        tab,
        formatId,
        outputPath,
        options,
        targetId,
        targetSignIn: selected.resultData,
        thunderbirdPath: selected.thunderbirdPath,
        destination,
        datesProblem,
      },
      choice,
    );

  // Scheduling takes one account: a batch hears so before filling in the dialog.
  const openSchedule = () => {
    if (props.backupMode === 'batch') {
      window.alert(BATCH_REFUSAL);
      return;
    }
    setScheduleOpen(true);
  };

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col gap-3 overflow-hidden px-6 pb-3 pt-4" data-testid="screen" data-screen="ExportPanel">
      <div>
        <h2 className="text-xl font-bold tracking-tight text-brand-primary">Export Configuration</h2>
        <p className="text-xs text-brand-text-muted">Define your export format and advanced filter settings.</p>
      </div>

      <div className="flex gap-3" role="tablist" aria-label="Export kind">
        {TABS.map(({ value, label, icon }) => {
          const active = tab === value;
          return (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={active}
              disabled={locked}
              onClick={() => setTab(value)}
              className={`flex items-center gap-2.5 rounded-lg border px-4 py-2 text-xs font-bold disabled:cursor-not-allowed disabled:opacity-50 ${choiceClass(
                active,
              )} ${active ? 'text-brand-accent' : 'text-brand-secondary'}`}
            >
              <SelectionMark selected={active} />
              {icon}
              {label}
            </button>
          );
        })}
      </div>

      <div className="grid min-h-0 flex-1 grid-cols-12 grid-rows-[minmax(0,1fr)] gap-3">
        <section className="col-span-4 flex min-h-0 flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900 shadow-sm">
          <div className="flex items-center gap-2 border-b border-brand-border px-3 py-2.5">
            <ClipboardList size={15} className="shrink-0 text-brand-accent" />
            <h3 className="min-w-0 flex-1 truncate text-[11px] font-bold uppercase tracking-wide text-brand-primary">
              {tab === 'export' ? 'Output Format' : 'Migration Target'}
            </h3>
            <SearchField value={search} onChange={setSearch} disabled={locked} label={tab === 'export' ? 'Search formats' : 'Search targets'} />
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-3">
            {tab === 'export' ? (
              <FormatGrid search={search} selected={formatId} locked={locked} onSelect={(id) => !locked && setFormatId(id)} />
            ) : (
              <TargetGrid search={search} selected={targetId} locked={locked} onSelect={selectTarget} />
            )}
          </div>
        </section>

        <section className="col-span-8 flex min-h-0 flex-col gap-3 overflow-y-auto pr-1" data-testid="options-column">
          {signInShown ? (
            <TargetSignInPanel
              target={target}
              state={selected}
              onPatch={patchOf(targetId)}
              busy={busy || browserSignIn.busy}
              error={panelError}
              locked={locked}
              onConnect={() => void connect()}
              onDetectThunderbird={() => void detectThunderbird()}
              onBrowserSignIn={browserSignIn.start}
              onOpenDirectory={() => setDirectoryOpen(true)}
            />
          ) : (
            <>
              {tab === 'migration' && (
                <SignedInLine targetId={targetId} state={selected} locked={locked} onSignOut={() => patchOf(targetId)(SIGNED_OUT_PATCH)} />
              )}
              <h3 className="flex items-center gap-2 text-[11px] font-bold uppercase tracking-wider text-brand-primary">
                <Funnel size={14} className="text-brand-accent" />
                Advanced Filter Settings
              </h3>
              <OptionsCards
                tab={tab}
                format={formatId ?? ''}
                options={options}
                onChange={patchOptions}
                dateTexts={dateTexts}
                onDateTexts={(patch) => setDateTexts((current) => ({ ...current, ...patch }))}
                locked={locked}
              />
              {tab === 'export' ? (
                <OutputPathCard path={outputPath} locked={locked} onChange={setOutputPath} onBrowse={() => void browse()} />
              ) : (
                <DestinationCard label={destination} locked={locked} onChange={setDestination} />
              )}
            </>
          )}
        </section>
      </div>

      <JobArea
        tab={tab}
        executing={job.executing}
        paused={job.paused}
        progress={job.progress}
        batch={props.backupMode === 'batch' ? job.batch : null}
        summary={job.summary}
        inactive={tab === 'migration' && targetId !== THUNDERBIRD_TARGET_ID && !selected.isAuthenticated}
        onRun={startRun}
        onPause={job.pause}
        onResume={job.resume}
        onStop={job.stop}
        onDismissSummary={job.dismissSummary}
        actions={<ScheduleButtons onSchedule={openSchedule} onManage={() => setSchedulesOpen(true)} />}
      />

      <ServerDirectoryDialog
        isOpen={directoryOpen}
        onClose={() => setDirectoryOpen(false)}
        onSelect={(imapServer, imapPort, imapSsl) => patchOf(targetId)({ imapServer, imapPort, imapSsl })}
      />
      <ScheduleDialog isOpen={scheduleOpen} onClose={() => setScheduleOpen(false)} onSchedule={schedule} />
      <ScheduleListDialog isOpen={schedulesOpen} onClose={() => setSchedulesOpen(false)} />
    </div>
  );
}
