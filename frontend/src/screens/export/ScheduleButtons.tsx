// "Schedule" and "Manage" in the export screen's action row, left of the run
// button.

import { CalendarDays, ClipboardList } from 'lucide-react';

export function ScheduleButtons({ onSchedule, onManage }: { onSchedule(): void; onManage(): void }) {
  return (
    <>
      <button type="button" onClick={onSchedule} className="secondary flex items-center gap-1.5 !px-3.5 !py-2 text-xs font-bold">
        <CalendarDays size={14} className="text-brand-accent" />
        Schedule
      </button>
      <button
        type="button"
        onClick={onManage}
        title="Manage existing schedules"
        className="secondary flex items-center gap-1.5 !px-3.5 !py-2 text-xs font-bold"
      >
        <ClipboardList size={14} className="text-brand-accent" />
        Manage
      </button>
    </>
  );
}
