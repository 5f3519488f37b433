// @vitest-environment jsdom
// The source sign-in screen inside the shell, against the stand-in host
// bridge and a loopback stand-in of Yahoo's user information: the password
// and browser sign-ins, what reaches the wizard and what local storage
// keeps (never a password, token, client secret or sign-in result).

import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/App';
import { HOST_SETTINGS_ELEMENT_ID } from '../../src/oauth/settings';
import { invoke } from '../../src/services';
import { bytesToBase64 } from '../../src/services/base64';
import { installFakeHost, type FakeHostController } from '../support/fake-host.js';

type Answer = [ok: boolean, payload: string] | undefined;
let answer: (kind: string, name: string, args: Record<string, unknown>) => Answer;
let host: FakeHostController;
let userinfo: Server;
let userinfoRequests: string[] = [];

const FOLDERS = [
  { id: 'INBOX', name: 'INBOX', count: 4, delimiter: '/' },
  { id: 'Sent', name: 'Sent', count: 1, delimiter: '/' },
];
const SECRETS = ['hunter2', 'ACCESS-1', 'REFRESH-1', 'yahoo-secret'];

beforeAll(async () => {
  userinfo = createServer((request, response) => {
    userinfoRequests.push(`${request.url} ${request.headers.authorization}`);
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end('{"sub":"S-1","email":"ann@yahoo.com"}');
  });
  await new Promise<void>((resolve) => userinfo.listen(0, '127.0.0.1', resolve));
  const yahooLogin = `http://127.0.0.1:${(userinfo.address() as AddressInfo).port}`;
  // What the host puts into the main page it serves.
  const block = document.createElement('script');
  block.type = 'application/json';
  block.id = HOST_SETTINGS_ELEMENT_ID;
  block.textContent = JSON.stringify({
    oauth: { oauthRedirectUrl: 'https://r.example/forward', yahooClientId: 'yahoo-id', yahooClientSecret: 'yahoo-secret' },
    providerUrls: { yahooLogin },
  });
  document.head.append(block);
  host = installFakeHost(window, (kind, name, argsJson) => answer(kind, name, JSON.parse(argsJson)));
});

afterAll(() => new Promise<void>((resolve) => userinfo.close(() => resolve())));

beforeEach(async () => {
  answer = () => [true, 'null'];
  await invoke('test_probe');
  host.calls.length = 0;
  userinfoRequests = [];
  localStorage.clear();
  localStorage.setItem('has_run_before', 'true');
  vi.stubGlobal('matchMedia', () => ({ matches: false }));
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const calls = (name: string) => host.calls.filter((c) => c.name === name);
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const next = () => screen.getByRole('button', { name: 'Next' }) as HTMLButtonElement;

function storageHasNoSecret() {
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i)!;
    const value = localStorage.getItem(key)!;
    for (const secret of SECRETS) expect(value, `${key} holds ${secret}`).not.toContain(secret);
    expect(value).not.toMatch(/"(password|clientSecret|loginData|refreshToken|pass)"/);
  }
}

function start(mode: 'One to One' | 'Batch Backup') {
  render(<App />);
  fireEvent.click(screen.getByRole('button', { name: new RegExp(mode) }));
  fireEvent.click(screen.getByRole('button', { name: /Yahoo Mail/ }));
}

describe('password sign-in', () => {
  it('signs in with LOGIN, reports to the wizard, stores only the non-secret fields', async () => {
    answer = (_kind, name) => (name === 'login_imap' ? [true, JSON.stringify(FOLDERS)] : [true, 'null']);
    start('One to One');
    type('Email Address', 'ann@yahoo.com');
    type('App Password / Password', 'hunter2');
    expect(next().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: /Connect Account/ }));

    await screen.findByText('Connection Established!');
    expect(calls('login_imap').map((c) => c.args)).toEqual([
      {
        server: 'imap.mail.yahoo.com',
        port: 993,
        user: 'ann@yahoo.com',
        pass: 'hunter2',
        useSsl: true,
        tenantId: null,
        clientId: null,
        clientSecret: null,
      },
    ]);
    expect(screen.getByTestId('signed-in-server').textContent).toBe('imap.mail.yahoo.com');
    expect(screen.getByTestId('signed-in-security').textContent).toBe('SSL/TLS Secured');
    expect(next().disabled).toBe(false);
    storageHasNoSecret();
    expect(JSON.parse(localStorage.getItem('vantorel_imap_v2')!)).toEqual({
      providerCredentials: {
        yahoo: {
          email: 'ann@yahoo.com',
          tenantId: '',
          clientId: '',
          imapServer: 'imap.mail.yahoo.com',
          imapPort: '993',
          imapSsl: true,
          zohoRegion: 'com',
          hostingerDomain: 'hostinger.com',
          godaddyDomain: 'secureserver.net',
          exchangeDomain: '',
        },
      },
      lastProvider: 'yahoo',
    });

    // Next takes the sign-in; Back finds the form signed out, the address
    // kept and the password gone.
    fireEvent.click(next());
    await waitFor(() => expect(screen.getByTestId('screen').dataset.screen).toBe('FolderPreview'));
    await waitFor(() =>
      expect(calls('log').map((c) => c.args.message)).toContain('User authenticated with yahoo. Folders retrieved: 2'),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.click(await screen.findByRole('button', { name: /Yahoo Mail/ }));
    expect(field('Email Address').value).toBe('ann@yahoo.com');
    expect(field('App Password / Password').value).toBe('');
    expect(next().disabled).toBe(true);
  });

  it('restores the address saved with the last sign-in over one typed later', async () => {
    localStorage.setItem(
      'auth_provider_states',
      JSON.stringify({ yahoo: { email: 'typed@yahoo.com', password: 'planted' }, other: { email: 'o@x' } }),
    );
    localStorage.setItem('vantorel_imap_v2', JSON.stringify({ providerCredentials: { yahoo: { email: 'saved@yahoo.com' } } }));
    start('One to One');
    expect(field('Email Address').value).toBe('saved@yahoo.com');
    expect(field('App Password / Password').value).toBe('');

    // Unreadable copies count as absent.
    cleanup();
    localStorage.setItem('vantorel_imap_v2', '{not json');
    localStorage.setItem('auth_provider_states', JSON.stringify({ yahoo: { email: 'typed@yahoo.com', password: 'planted' } }));
    start('One to One');
    expect(field('Email Address').value).toBe('typed@yahoo.com');
    expect(field('App Password / Password').value).toBe('');
    expect(localStorage.getItem('auth_provider_states')).not.toContain('planted');
  });
});

describe('browser sign-in', () => {
  async function openBrowser() {
    fireEvent.click(screen.getByRole('button', { name: /Sign in with Yahoo/ }));
    await waitFor(() => expect(calls('opener.open')).toHaveLength(1));
    const url = new URL(String(calls('opener.open')[0].args.url));
    return url.searchParams;
  }

  it('takes one answer with the right state, through either event, and queues the account', async () => {
    answer = (_kind, name) => {
      if (name === 'exchange_oauth_token') return [true, '{"access_token":"ACCESS-1","refresh_token":"REFRESH-1"}'];
      if (name === 'login_imap') return [true, JSON.stringify(FOLDERS)];
      return [true, 'null'];
    };
    start('Batch Backup');
    const query = await openBrowser();
    expect(query.get('client_id')).toBe('yahoo-id');
    expect(query.get('redirect_uri')).toBe('https://r.example/forward');
    expect(query.get('code_challenge_method')).toBe('S256');
    const state = query.get('state')!;

    // Foreign answers first: another state, an error, the program path.
    host.emit('deep-link://new-url', JSON.stringify([`vantorel-orrivel://auth?code=X&state=wrong`]));
    host.emit('deep-link://fallback', JSON.stringify(['/usr/bin/vantorel-orrivel', `vantorel-orrivel://auth?error=denied&state=${state}`]));
    // The real one, delivered through both events.
    const real = `vantorel-orrivel://auth?code=C-1&state=${state}`;
    host.emit('deep-link://new-url', JSON.stringify([real]));
    host.emit('deep-link://fallback', JSON.stringify(['/usr/bin/vantorel-orrivel', real]));

    await screen.findByText('Connection Established!');
    await act(() => invoke('test_probe'));
    expect(calls('exchange_oauth_token').map((c) => c.args)).toEqual([
      {
        provider: 'yahoo',
        code: 'C-1',
        clientId: 'yahoo-id',
        clientSecret: 'yahoo-secret',
        redirectUri: 'https://r.example/forward',
        tenantId: null,
        codeVerifier: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/),
      },
    ]);
    expect(userinfoRequests).toEqual(['/openid/v1/userinfo Bearer ACCESS-1']);
    const signedInWith = {
      server: 'imap.mail.yahoo.com',
      port: 993,
      user: 'ann@yahoo.com',
      pass: 'ACCESS-1',
      useSsl: true,
      tenantId: null,
      clientId: 'yahoo-id',
      clientSecret: 'yahoo-secret',
    };
    expect(calls('login_imap').map((c) => c.args)).toEqual([signedInWith]);
    expect(screen.getByTestId('signed-in-email').textContent).toBe('ann@yahoo.com');
    expect(screen.getByTestId('queue-badge').textContent).toBe('1');
    storageHasNoSecret();

    // Log Out keeps the token: Connect Account signs in again with XOAUTH2.
    fireEvent.click(screen.getByRole('button', { name: /Log Out/ }));
    expect(field('App Password / Password').value).toBe('ACCESS-1');
    fireEvent.click(screen.getByRole('button', { name: /Connect Account/ }));
    await screen.findByText('Connection Established!');
    expect(calls('login_imap')[1].args).toEqual({ ...signedInWith, tenantId: '' });
    expect(screen.getByTestId('queue-badge').textContent).toBe('1');

    // Add Another Account: the onboarding panel again, the account stays queued.
    fireEvent.click(screen.getByRole('button', { name: /Add Another Account/ }));
    expect(screen.getByTestId('onboarding')).toBeTruthy();
    expect(screen.getByTestId('queue-badge').textContent).toBe('1');
    storageHasNoSecret();
  });

  it('forgets the pending sign-in when the screen goes, and shows the exchange failure', async () => {
    answer = (_kind, name) =>
      name === 'exchange_oauth_token' ? [true, '{"error":"invalid_grant","error_description":"Code was already redeemed."}'] : [true, 'null'];
    start('One to One');
    let state = (await openBrowser()).get('state')!;
    cleanup();
    start('One to One');
    host.emit('deep-link://new-url', JSON.stringify([`vantorel-orrivel://auth?code=C-1&state=${state}`]));
    await act(() => invoke('test_probe'));
    expect(calls('exchange_oauth_token')).toEqual([]);

    host.calls.length = 0;
    state = (await openBrowser()).get('state')!;
    host.emit('deep-link://new-url', JSON.stringify([`vantorel-orrivel://auth?code=C-2&state=${state}`]));
    expect((await screen.findByRole('alert')).textContent).toBe('Token exchange failed: Code was already redeemed.');
    expect(calls('login_imap')).toEqual([]);
    expect(field('Email Address').value).toBe('');
  });

  it('says when the browser cannot be opened', async () => {
    answer = (_kind, name) => (name === 'opener.open' ? [false, 'no browser'] : [true, 'null']);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    start('One to One');
    fireEvent.click(screen.getByRole('button', { name: /Sign in with Yahoo/ }));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not open browser for sign-in.');
  });
});

describe('bulk import', () => {
  it('queues the file’s accounts and stores none of their passwords', async () => {
    const csv = 'Email,Password,IMAP_Server\nbob@x.example,hunter2,imap.x.example\n';
    answer = (_kind, name) => {
      if (name === 'dialog.open') return [true, '"/home/u/accounts.csv"'];
      if (name === 'fs.readFile') return [true, JSON.stringify(bytesToBase64(new TextEncoder().encode(csv)))];
      return [true, 'null'];
    };
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: /Batch Backup/ }));
    fireEvent.click(screen.getByRole('button', { name: /Bulk Import/ }));
    expect((await screen.findByTestId('queue-badge')).textContent).toBe('1');
    expect(calls('dialog.open')[0].args).toEqual({
      directory: false,
      multiple: false,
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    expect(calls('fs.readFile')[0].args).toEqual({ path: '/home/u/accounts.csv' });
    expect(next().disabled).toBe(false);
    storageHasNoSecret();
  });
});
