// The export screen's schedules: the schedule dialog (refused up front for
// a batch), the job saved from a snapshot of the screen at the moment of
// saving, and the list of stored jobs.

import { useState } from 'react';
import type { ScheduleChoice } from '../../model/schedule';
import type { BackupMode } from '../../wizard/types';
import { scheduleJob } from './scheduleHost';
import { BATCH_REFUSAL, type ScheduleInput } from './scheduledJob';

export function useScheduling(backupMode: BackupMode, snapshot: () => ScheduleInput) {
  const [scheduleOpen, setScheduleOpen] = useState(false);
  const [listOpen, setListOpen] = useState(false);

  // Scheduling takes one account: a batch hears so before filling in the dialog.
  const openSchedule = () => {
    if (backupMode === 'batch') {
      window.alert(BATCH_REFUSAL);
      return;
    }
    setScheduleOpen(true);
  };

  const schedule = (choice: ScheduleChoice) => void scheduleJob(backupMode, snapshot(), choice);

  return {
    scheduleOpen,
    openSchedule,
    closeSchedule: () => setScheduleOpen(false),
    schedule,
    listOpen,
    openList: () => setListOpen(true),
    closeList: () => setListOpen(false),
  };
}
