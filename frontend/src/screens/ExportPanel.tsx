// Step "export": write the selected mail to files in a chosen format, or
// copy it into a migration target's account. The screen holds the format,
// the options, the output path, the selected target with the form state of
// every target, and the destination label; all start afresh on every visit
// of the step except the target form states, which live in local storage
// without their secrets.
//
// This is the screen's container: the target sign-in, the Thunderbird
// detection, the output path, the schedules and the job each live in a
// hook of their own; the tabs, the choice column and the cards are views.

import { Funnel } from 'lucide-react';
import { useState } from 'react';
import { defaultFormatId } from '../catalogues/exportFormats';
import { THUNDERBIRD_TARGET_ID } from '../catalogues/migrationTargets';
import { ScheduleDialog } from '../dialogs/ScheduleDialog';
import { ScheduleListDialog } from '../dialogs/ScheduleListDialog';
import { ServerDirectoryDialog } from '../dialogs/ServerDirectoryDialog';
import { dateFilterProblem } from '../model/dateField';
import type { BackupMode, BatchAccount, ConnectionRecord } from '../wizard/types';
import { ChoicePanel } from './export/ChoicePanel';
import { ExportTabs } from './export/ExportTabs';
import { JobArea } from './export/JobArea';
import { OptionsCards, type DateTexts } from './export/OptionsCards';
import { DEFAULT_OPTIONS, optionBlock, type ExportOptions, type ExportTab } from './export/options';
import { DestinationCard, OutputPathCard } from './export/PathCards';
import { ScheduleButtons } from './export/ScheduleButtons';
import { SignedInLine, TargetSignInPanel } from './export/TargetSignInPanel';
import { DEFAULT_DESTINATION, SIGNED_OUT_PATCH } from './export/targetState';
import { useChoiceLog } from './export/useChoiceLog';
import { useJobRunner } from './export/useJobRunner';
import { useOutputPath } from './export/useOutputPath';
import { useScheduling } from './export/useScheduling';
import { useTargetSignIn } from './export/useTargetSignIn';
import { useThunderbirdDetection } from './export/useThunderbirdDetection';

export interface ExportPanelProps {
  sourceCredentials: ConnectionRecord | null;
  /** The `name` of every selected folder, in list order. */
  selectedFolders: string[];
  /** Tells the shell that a job started or ended (Back is locked meanwhile). */
  onExecutingChange(executing: boolean): void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
}

export function ExportPanel(props: ExportPanelProps) {
  const [tab, setTab] = useState<ExportTab>('export');
  const [formatId, setFormatId] = useState<string | null>(() => defaultFormatId());
  const [search, setSearch] = useState('');
  const [options, setOptions] = useState<ExportOptions>(() => ({ ...DEFAULT_OPTIONS }));
  const [dateTexts, setDateTexts] = useState<DateTexts>({ from: '', to: '' });
  const [directoryOpen, setDirectoryOpen] = useState(false);
  const [destination, setDestination] = useState(DEFAULT_DESTINATION);
  const job = useJobRunner(props.onExecutingChange);
  const locked = job.executing;

  const signIn = useTargetSignIn(locked);
  const { targetId, target, selected, patchOf } = signIn;
  const detectThunderbird = useThunderbirdDetection((profile) =>
    patchOf(THUNDERBIRD_TARGET_ID)({ thunderbirdPath: profile, isAuthenticated: true }),
  );
  // The Desktop default of the output path, then whether a job already runs.
  const { outputPath, setOutputPath, browse } = useOutputPath(job.readCurrent);
  useChoiceLog(tab, formatId, targetId);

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
  const schedules = useScheduling(props.backupMode, () => ({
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
  }));

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col gap-3 overflow-hidden px-6 pb-3 pt-4" data-testid="screen" data-screen="ExportPanel">
      <div>
        <h2 className="text-xl font-bold tracking-tight text-brand-primary">Export Configuration</h2>
        <p className="text-xs text-brand-text-muted">Define your export format and advanced filter settings.</p>
      </div>

      <ExportTabs tab={tab} locked={locked} onSelect={setTab} />

      <div className="grid min-h-0 flex-1 grid-cols-12 grid-rows-[minmax(0,1fr)] gap-3">
        <ChoicePanel
          tab={tab}
          locked={locked}
          search={search}
          onSearch={setSearch}
          formatId={formatId}
          onSelectFormat={(id) => !locked && setFormatId(id)}
          targetId={targetId}
          onSelectTarget={signIn.selectTarget}
        />

        <section className="col-span-8 flex min-h-0 flex-col gap-3 overflow-y-auto pr-1" data-testid="options-column">
          {signInShown ? (
            <TargetSignInPanel
              target={target}
              state={selected}
              onPatch={patchOf(targetId)}
              busy={signIn.busy}
              error={signIn.error}
              locked={locked}
              onConnect={() => void signIn.connect()}
              onDetectThunderbird={() => void detectThunderbird()}
              onBrowserSignIn={signIn.startBrowserSignIn}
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
        actions={<ScheduleButtons onSchedule={schedules.openSchedule} onManage={schedules.openList} />}
      />

      <ServerDirectoryDialog
        isOpen={directoryOpen}
        onClose={() => setDirectoryOpen(false)}
        onSelect={(imapServer, imapPort, imapSsl) => patchOf(targetId)({ imapServer, imapPort, imapSsl })}
      />
      <ScheduleDialog isOpen={schedules.scheduleOpen} onClose={schedules.closeSchedule} onSchedule={schedules.schedule} />
      <ScheduleListDialog isOpen={schedules.listOpen} onClose={schedules.closeList} />
    </div>
  );
}
