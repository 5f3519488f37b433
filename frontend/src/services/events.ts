// The host's events with their payloads, and a hook that follows one of them
// while a component is mounted.
//
//   useHostEvent('migration-progress', (progress) => setProgress(progress));

import { useEffect, useRef } from 'react';
import { PAYLOAD_SHAPES, checked, type Shape } from './answers';
import type { ProgressState } from './records';
import type { Unlisten } from './bridge';

export interface HostEvents {
  /** After every exported or migrated item; `is_running` is true here. */
  'migration-progress': ProgressState;
  /** An error or warning of the export converter, or a scheduled run's failure. */
  'export-error': string;
  /** A scheduled run has finished and its outcome is stored. */
  'schedules-updated': null;
  /** A second launch's whole argument list, the program path first. */
  'deep-link://fallback': string[];
  /** URLs of the app's scheme the app was asked to open. */
  'deep-link://new-url': string[];
}

export type HostEventName = keyof HostEvents;

/** The payload of each host event. */
const PAYLOADS: { [E in HostEventName]: Shape<HostEvents[E]> } = {
  'migration-progress': PAYLOAD_SHAPES.progress,
  'export-error': PAYLOAD_SHAPES.text,
  'schedules-updated': PAYLOAD_SHAPES.none,
  'deep-link://fallback': PAYLOAD_SHAPES.texts,
  'deep-link://new-url': PAYLOAD_SHAPES.texts,
};

export type Listen = <E extends HostEventName>(event: E, handler: (payload: HostEvents[E]) => void) => Promise<Unlisten>;

/**
 * Subscribes through `listen` and returns the function that ends the
 * subscription, also when it is called before the subscription stands
 * (the late unlisten is then called as soon as it arrives). A failure to
 * subscribe, and a payload of another shape than the event's (which is
 * dropped), are written to the console.
 */
export function subscribe<E extends HostEventName>(
  listen: Listen,
  event: E,
  handler: (payload: HostEvents[E]) => void,
): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  listen(event, (payload: unknown) => {
    if (stopped) return;
    let taken: HostEvents[E];
    try {
      taken = checked(event, PAYLOADS[event] as Shape<HostEvents[E]>, payload);
    } catch (error) {
      console.error((error as Error).message);
      return;
    }
    handler(taken);
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    (error: unknown) => console.error(`Could not listen to ${event}:`, error),
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

/**
 * Calls `handler` with each payload of the host event `event` while the
 * calling component is mounted. The latest `handler` is always the one
 * called; changing it does not resubscribe.
 */
export function makeUseHostEvent(listen: Listen) {
  return function useHostEvent<E extends HostEventName>(event: E, handler: (payload: HostEvents[E]) => void): void {
    const latest = useRef(handler);
    latest.current = handler;
    useEffect(() => subscribe(listen, event, (payload) => latest.current(payload)), [event]);
  };
}
