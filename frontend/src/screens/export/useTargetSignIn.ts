// The migration target side of the export screen: the selected target, the
// form state of every target (kept in local storage without its secrets),
// and the sign-in by password (`login_imap`) or through the browser.

import { useCallback, useEffect, useRef, useState } from 'react';
import { DEFAULT_TARGET_ID, targetById } from '../../catalogues/migrationTargets';
import { useBrowserSignIn } from '../../oauth';
import { commands, errorText, log } from '../../services';
import {
  loadTargetStates,
  patchTarget,
  saveTargetStates,
  serverRulePatch,
  signedInPatch,
  signInRequest,
  targetState,
  type TargetFormState,
  type TargetStates,
} from './targetState';

export function useTargetSignIn(locked: boolean) {
  const [targetId, setTargetId] = useState(DEFAULT_TARGET_ID);
  const [targetStates, setTargetStates] = useState<TargetStates>(() => loadTargetStates(window.localStorage));
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const [error, setError] = useState<string | null>(null);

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
    setError,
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

  const selectTarget = (id: string) => {
    if (!locked) {
      setTargetId(id);
      setError(null);
    }
  };

  const connect = async () => {
    const id = targetId;
    void log.info(`Authenticating target email client: ${id}`);
    const request = signInRequest(id, selected);
    if ('error' in request) {
      setError(request.error);
      return;
    }
    if (busyNow.current) {
      return;
    }
    busyNow.current = true;
    setBusy(true);
    setError(null);
    try {
      await commands.loginImap(request.args);
      // Into the target it was started for, whichever is shown by now.
      patchOf(id)(signedInPatch(id, request.args));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  return {
    targetId,
    target,
    /** The selected target's form state. */
    selected,
    busy: busy || browserSignIn.busy,
    error,
    patchOf,
    selectTarget,
    connect,
    startBrowserSignIn: browserSignIn.start,
  };
}
