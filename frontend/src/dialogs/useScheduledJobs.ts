// The stored jobs as the schedule list shows them: read when the list
// opens and again after every finished scheduled run, and removed one by
// one. Only the answer of the newest read counts: an older one arriving later
// would bring back a list from before the last run or removal.

import { useCallback, useEffect, useRef, useState } from 'react';
import { commands, errorText, useHostEvent } from '../services';
import type { ScheduledJob } from '../services/records';

export function useScheduledJobs(isOpen: boolean) {
  const [jobs, setJobs] = useState<ScheduledJob[]>([]);
  const [loading, setLoading] = useState(true);
  const newestRead = useRef(0);

  const read = useCallback(() => {
    const ticket = ++newestRead.current;
    setLoading(true);
    commands.getScheduledJobs().then(
      (answer) => {
        if (ticket !== newestRead.current) {
          return;
        }
        setJobs(answer);
        setLoading(false);
      },
      (error: unknown) => {
        console.error('Failed to fetch jobs:', error);
        if (ticket === newestRead.current) {
          setLoading(false);
        }
      },
    );
  }, []);

  useEffect(() => {
    if (isOpen) {
      read();
    }
  }, [isOpen, read]);

  useHostEvent('schedules-updated', read);

  /** Removes the job; false (after an alert) when the host refused. */
  const remove = async (id: string): Promise<boolean> => {
    try {
      await commands.removeScheduledJob(id);
    } catch (error) {
      window.alert(`Failed to remove job: ${errorText(error)}`);
      return false;
    }
    setJobs((current) => current.filter((job) => job.id !== id));
    return true;
  };

  return { jobs, loading, remove };

}
