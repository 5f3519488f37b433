// @vitest-environment jsdom
// The browser sign-in hook as the target side wires it: its log lines, the
// alert when no browser opens, the "not set up" message, the busy flag and
// the pending sign-in that a provider change forgets.

import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useBrowserSignIn, type BrowserSignIn, type BrowserSignInDeps } from '../../src/oauth/useBrowserSignIn';
import type { BrowserSignInResult } from '../../src/oauth/complete';
import type { OAuthConfiguration } from '../../src/oauth/settings';

type Handler = (payload: unknown) => void;

const CONFIG: OAuthConfiguration = {
  clients: {
    oauthRedirectUrl: 'https://r.example/forward',
    googleClientId: 'g-id',
    googleClientSecret: 'g-secret',
    microsoftClientId: '',
    microsoftClientSecret: '',
    microsoftTenantId: '',
    zohoClientId: 'z-id',
    zohoClientSecret: 'z-secret',
    yahooClientId: 'y-id',
    yahooClientSecret: '',
  },
  addresses: {
    yahooLogin: 'https://y.example',
    googleAccounts: 'https://accounts.example',
    googleApi: 'https://api.example',
    microsoftLogin: 'https://ms.example',
    graph: 'https://graph.example',
    zohoAccounts: 'https://accounts.zoho.{region}',
  },
};

function world(options: { openFails?: boolean; exchange?: () => Promise<Record<string, unknown>> } = {}) {
  const listeners = new Map<string, Set<Handler>>();
  const w = {
    opened: [] as string[],
    logs: [] as string[],
    alerts: [] as string[],
    exchanges: 0,
    deps: undefined as unknown as BrowserSignInDeps,
    deliver(event: string, urls: string[]) {
      act(() => listeners.get(event)?.forEach((handler) => handler(urls)));
    },
    listening: (event: string) => listeners.get(event)?.size ?? 0,
  };
  w.deps = {
    exchangeOauthToken: async () => {
      w.exchanges += 1;
      return options.exchange ? options.exchange() : { access_token: 'AT', refresh_token: 'RT' };
    },
    loginImap: async () => [{ id: 'INBOX', name: 'INBOX', count: 1, delimiter: '/' }],
    getJson: async () => ({ email: 'who@example.com' }),
    listen: async (event, handler) => {
      const set = listeners.get(event) ?? new Set<Handler>();
      listeners.set(event, set);
      set.add(handler as Handler);
      return () => set.delete(handler as Handler);
    },
    openUrl: async (url) => {
      w.opened.push(url);
      if (options.openFails) throw new Error('no browser');
    },
    logInfo: (message) => w.logs.push(`INFO ${message}`),
    logError: (message) => w.logs.push(`ERROR ${message}`),
    alert: (message) => w.alerts.push(message),
    config: () => CONFIG,
  };
  return w;
}

interface Probe {
  signIn: BrowserSignIn;
  error: string | null;
  results: BrowserSignInResult[];
}

function Target(props: { provider: string; email?: string; deps: BrowserSignInDeps; probe: Probe }) {
  const { probe } = props;
  probe.signIn = useBrowserSignIn(
    {
      side: 'target',
      selectedProvider: props.provider,
      row: (id) => ({ id, name: id, icon: '', hasDirectAuth: true, server: `imap.${id}.example`, port: '993' }),
      form: () => ({ email: props.email ?? '', zohoRegion: 'eu' }),
      setError: (message) => (probe.error = message),
      onSignedIn: (result) => probe.results.push(result),
    },
    props.deps,
  );
  return null;
}

const newProbe = (): Probe => ({ signIn: undefined as unknown as BrowserSignIn, error: null, results: [] });

async function startAndGetState(w: ReturnType<typeof world>, probe: Probe) {
  const before = w.opened.length;
  act(() => probe.signIn.start());
  await waitFor(() => expect(w.opened).toHaveLength(before + 1));
  return new URL(w.opened[before]).searchParams.get('state')!;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('target side', () => {
  it('logs a success with the target id and hands over the record', async () => {
    const w = world();
    const probe = newProbe();
    render(<Target provider="gmail" deps={w.deps} probe={probe} />);
    const state = await startAndGetState(w, probe);
    w.deliver('deep-link://new-url', [`vantorel-orrivel://auth?code=c&state=${state}`]);
    await waitFor(() => expect(probe.results).toHaveLength(1));
    expect(w.logs).toEqual(['INFO Authentication successful for target client: gmail']);
    expect(probe.results[0].connection).toMatchObject({ user: 'who@example.com', refreshToken: 'RT', tenantId: 'google' });
    expect(probe.signIn.busy).toBe(false);
  });

  it('logs a failure, with "Error: " before the page’s own messages only', async () => {
    const w = world({ exchange: async () => ({ access_token: 'AT' }) });
    const probe = newProbe();
    const view = render(<Target provider="zoho" deps={w.deps} probe={probe} />);
    let state = await startAndGetState(w, probe);
    w.deliver('deep-link://fallback', ['/usr/bin/app', `vantorel-orrivel://auth?code=c&state=${state}`]);
    await waitFor(() => expect(w.logs).toHaveLength(1));
    expect(probe.error).toBe('Token exchange failed: Email address must be filled in the UI for Zoho OAuth.');
    expect(w.logs[0]).toBe(
      'ERROR Authentication failed for target client zoho: Error: Email address must be filled in the UI for Zoho OAuth.',
    );

    // A host failure is logged as the host's text.
    w.deps.exchangeOauthToken = async () => {
      throw new Error('Failed to fetch token: 503');
    };
    view.rerender(<Target provider="zoho" email="z@zoho.example" deps={w.deps} probe={probe} />);
    state = await startAndGetState(w, probe);
    w.deliver('deep-link://new-url', [`vantorel-orrivel://auth?code=c&state=${state}`]);
    await waitFor(() => expect(w.logs).toHaveLength(2));
    expect(w.logs[1]).toBe('ERROR Authentication failed for target client zoho: Failed to fetch token: 503');
  });

  it('alerts when the browser cannot be opened, and then takes no answer', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const w = world({ openFails: true });
    const probe = newProbe();
    render(<Target provider="yahoo" deps={w.deps} probe={probe} />);
    const state = await startAndGetState(w, probe);
    await waitFor(() => expect(w.alerts).toEqual(['Could not open browser.']));
    w.deliver('deep-link://new-url', [`vantorel-orrivel://auth?code=c&state=${state}`]);
    await act(async () => {});
    expect(w.exchanges).toBe(0);
    expect(probe.error).toBeNull();
  });

  it('opens nothing for a provider this build has no client for', () => {
    const w = world();
    const probe = newProbe();
    render(<Target provider="office365" deps={w.deps} probe={probe} />);
    act(() => probe.signIn.start());
    expect(probe.error).toBe('Browser sign-in for Office 365 is not set up in this build.');
    expect(w.opened).toEqual([]);
  });

  it('forgets the pending sign-in when the provider changes, and listens anew', async () => {
    const w = world();
    const probe = newProbe();
    const view = render(<Target provider="gmail" deps={w.deps} probe={probe} />);
    const state = await startAndGetState(w, probe);
    view.rerender(<Target provider="yahoo" deps={w.deps} probe={probe} />);
    view.rerender(<Target provider="gmail" deps={w.deps} probe={probe} />);
    await act(async () => {});
    expect(w.listening('deep-link://new-url')).toBe(1);
    expect(w.listening('deep-link://fallback')).toBe(1);
    w.deliver('deep-link://new-url', [`vantorel-orrivel://auth?code=c&state=${state}`]);
    await act(async () => {});
    expect(w.exchanges).toBe(0);
    expect(probe.error).toBeNull();

    view.unmount();
    await act(async () => {});
    expect(w.listening('deep-link://new-url')).toBe(0);
  });

  it('is busy while an exchange runs', async () => {
    let finish!: (answer: Record<string, unknown>) => void;
    const w = world({ exchange: () => new Promise((resolve) => (finish = resolve)) });
    const probe = newProbe();
    render(<Target provider="yahoo" deps={w.deps} probe={probe} />);
    const state = await startAndGetState(w, probe);
    w.deliver('deep-link://new-url', [`vantorel-orrivel://auth?code=c&state=${state}`]);
    await waitFor(() => expect(probe.signIn.busy).toBe(true));
    await act(async () => finish({ access_token: 'AT' }));
    await waitFor(() => expect(probe.signIn.busy).toBe(false));
    expect(probe.results).toHaveLength(1);
  });
});
