// The browser sign-in of one side of the page (the source sign-in screen or
// the migration target panel), bound to the side's selected provider.
//
// While the side's screen is mounted it listens to both deep-link events
// ("deep-link://new-url", "deep-link://fallback"); the listening is renewed
// when the selected provider changes and ends with the screen. Changing the
// provider or leaving the screen forgets the pending sign-in, and a result
// that arrives after the screen has gone is dropped.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { ProviderRow } from '../catalogues/providerRow';
import { commands, errorText, listen, log, opener } from '../services';
import { subscribe, type HostEventName, type Listen } from '../services/events';
import { decideAnswer } from './answer';
import {
  completeBrowserSignIn,
  getJsonWithBearer,
  SignInError,
  type BrowserSignInResult,
  type SignInFormValues,
  type SignInServices,
} from './complete';
import { hasBrowserSignIn, notSetUpMessage, PROVIDER_FLOWS } from './providers';
import { authorizationUrl, codeChallenge, newPendingSignIn, type PendingSignIn } from './request';
import { oauthConfiguration, type OAuthConfiguration } from './settings';

export type SignInSide = 'source' | 'target';

export interface BrowserSignInOptions {
  /**
   * "source": messages go to `setError` only and nothing is logged.
   * "target": a browser that cannot be opened gives the alert "Could not
   * open browser.", and the outcome of every exchange is logged.
   */
  side: SignInSide;
  /** The side's selected provider id. */
  selectedProvider: string;
  /** The catalogue row of a provider (server, port, TLS of its IMAP sign-in). */
  row(provider: string): ProviderRow | undefined;
  /** The provider's form values; read when an answer arrives. */
  form(provider: string): SignInFormValues;
  /** The side's message line: a text to show, or null to clear it. */
  setError(message: string | null): void;
  /** Records a finished sign-in (the form patch, the connection and the folders). */
  onSignedIn(result: BrowserSignInResult): void;
}

export interface BrowserSignIn {
  /** Opens the selected provider's authorization page in the default browser. */
  start(): void;
  /** An exchange runs. */
  busy: boolean;
}

/** What the hook uses of the page services; the tests may pass their own. */
export interface BrowserSignInDeps extends SignInServices {
  listen: Listen;
  openUrl(url: string): Promise<void>;
  logInfo(message: string): void;
  logError(message: string): void;
  alert(message: string): void;
  config(): OAuthConfiguration;
}

export const pageSignInDeps: BrowserSignInDeps = {
  exchangeOauthToken: (args) => commands.exchangeOauthToken(args),
  loginImap: (account) => commands.loginImap(account),
  getJson: getJsonWithBearer,
  listen: listen as Listen,
  openUrl: (url) => opener.openUrl(url),
  logInfo: (message) => void log.info(message),
  logError: (message) => void log.error(message),
  alert: (message) => window.alert(message),
  config: oauthConfiguration,
};

const ANSWER_EVENTS: readonly HostEventName[] = ['deep-link://new-url', 'deep-link://fallback'];

export function useBrowserSignIn(options: BrowserSignInOptions, deps: BrowserSignInDeps = pageSignInDeps): BrowserSignIn {
  const latest = useRef(options);
  latest.current = options;
  const pending = useRef<PendingSignIn | null>(null);
  const mounted = useRef(true);
  const running = useRef(0);
  const [busy, setBusy] = useState(false);
  const { selectedProvider } = options;

  const complete = useCallback(
    async (started: PendingSignIn, code: string) => {
      const side = latest.current;
      const provider = started.provider;
      running.current += 1;
      setBusy(true);
      side.setError(null);
      try {
        const result = await completeBrowserSignIn(deps, {
          pending: started,
          code,
          config: deps.config(),
          row: side.row(provider),
          form: side.form(provider),
        });
        if (!mounted.current) return;
        latest.current.onSignedIn(result);
        if (side.side === 'target') {
          deps.logInfo(`Authentication successful for target client: ${provider}`);
        }
      } catch (error) {
        if (!mounted.current) return;
        const message = errorText(error);
        latest.current.setError(`Token exchange failed: ${message}`);
        if (side.side === 'target') {
          const raised = error instanceof SignInError && error.raisedByPage;
          deps.logError(`Authentication failed for target client ${provider}: ${raised ? 'Error: ' : ''}${message}`);
        }
      } finally {
        running.current -= 1;
        if (mounted.current && running.current === 0) setBusy(false);
      }
    },
    [deps],
  );

  useEffect(() => {
    const onAnswers = (payload: unknown) => {
      if (!Array.isArray(payload)) return;
      for (const item of payload) {
        if (typeof item !== 'string') continue;
        const decision = decideAnswer(item, pending.current, latest.current.selectedProvider);
        if (decision.take) {
          // One browser sign-in leads to at most one exchange.
          pending.current = null;
          void complete(decision.pending, decision.code);
        }
      }
    };
    const stops = ANSWER_EVENTS.map((event) => subscribe(deps.listen, event, onAnswers));
    return () => {
      stops.forEach((stop) => stop());
      pending.current = null;
    };
  }, [selectedProvider, deps, complete]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const start = useCallback(() => {
    const provider = latest.current.selectedProvider;
    if (!hasBrowserSignIn(provider)) return;
    const config = deps.config();
    if (PROVIDER_FLOWS[provider].clientId(config.clients) === '') {
      latest.current.setError(notSetUpMessage(provider));
      return;
    }
    const request = newPendingSignIn(provider);
    void (async () => {
      const url = authorizationUrl(
        provider,
        config,
        request.state,
        await codeChallenge(request.codeVerifier),
        latest.current.form(provider).zohoRegion,
      );
      if (!mounted.current || latest.current.selectedProvider !== provider) return;
      // Waiting from the moment the browser is asked, so an answer cannot
      // overtake the opener's reply.
      pending.current = request;
      try {
        await deps.openUrl(url);
      } catch (error) {
        console.error('Could not open the browser for sign-in:', error);
        if (pending.current === request) pending.current = null;
        if (!mounted.current) return;
        if (latest.current.side === 'source') {
          latest.current.setError('Could not open browser for sign-in.');
        } else {
          deps.alert('Could not open browser.');
        }
      }
    })();
  }, [deps]);

  return { start, busy };
}
