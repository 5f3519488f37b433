// @vitest-environment jsdom
// The shell in a DOM against the stand-in host bridge: theme at load, the
// first-run page, the start-up line and the footer through the mode choice.

import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/App';
import { invoke } from '../../src/services';
import { settings } from '../../src/settings';
import { initialDarkMode } from '../../src/shell/theme';
import { installFakeHost, type FakeHostController } from '../support/fake-host.js';

type Answer = [ok: boolean, payload: string];
let answer: (kind: string, name: string) => Answer;
let host: FakeHostController;

beforeAll(() => {
  // The page services connect on first use, through window.qt.
  host = installFakeHost(window, (kind, name) => answer(kind, name));
});

let systemDark = false;

beforeEach(async () => {
  answer = () => [true, 'null'];
  // Calls of earlier renders still on their way arrive before this probe's answer.
  await invoke('test_probe');
  host.calls.length = 0;
  localStorage.clear();
  document.documentElement.classList.remove('dark');
  systemDark = false;
  vi.stubGlobal(
    'matchMedia',
    vi.fn((query: string) => ({ matches: query === '(prefers-color-scheme: dark)' && systemDark, media: query })),
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const calls = (kind: string, name: string) => host.calls.filter((c) => c.kind === kind && c.name === name);

describe('theme at load', () => {
  it.each<[string | null, boolean, boolean]>([
    ['dark', false, true],
    ['dark', true, true],
    ['light', true, false],
    ['light', false, false],
    ['sepia', true, false],
    ['', true, true],
    ['', false, false],
    [null, true, true],
    [null, false, false],
  ])('stored %j, system dark %s: dark = %s', (stored, dark, expected) => {
    expect(initialDarkMode(stored, dark)).toBe(expected);

    if (stored !== null) {
      localStorage.setItem('theme', stored);
    }
    systemDark = dark;
    render(<App />);
    expect(document.documentElement.classList.contains('dark')).toBe(expected);
    expect(localStorage.getItem('theme')).toBe(expected ? 'dark' : 'light');
  });

  it('reads the system scheme only at load; the toggle flips and stores', () => {
    systemDark = true;
    render(<App />);
    systemDark = false;
    expect(document.documentElement.classList.contains('dark')).toBe(true);

    fireEvent.click(screen.getByTitle('Toggle Theme'));
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(localStorage.getItem('theme')).toBe('light');
    fireEvent.click(screen.getByTitle('Toggle Theme'));
    expect(localStorage.getItem('theme')).toBe('dark');
  });
});

describe('start-up', () => {
  it('opens the first-run page once, even when opening fails, and logs the start', async () => {
    answer = (kind, name) => (kind === 'service' && name === 'opener.open' ? [false, 'not allowed'] : [true, 'null']);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});

    const first = render(<App />);
    expect(localStorage.getItem('has_run_before')).toBe('true');
    await waitFor(() => expect(calls('service', 'log')).toHaveLength(1));
    expect(calls('service', 'opener.open').map((c) => c.args)).toEqual([{ url: settings.firstRunUrl }]);
    expect(calls('service', 'log')[0].args).toMatchObject({ level: 3, message: 'App started successfully.' });
    await waitFor(() => expect(errors).toHaveBeenCalled());
    first.unmount();

    render(<App />);
    await waitFor(() => expect(calls('service', 'log')).toHaveLength(2));
    expect(calls('service', 'opener.open')).toHaveLength(1);
  });

  it('opens nothing when the page has run before', async () => {
    localStorage.setItem('has_run_before', 'yes');
    render(<App />);
    await waitFor(() => expect(calls('service', 'log')).toHaveLength(1));
    expect(calls('service', 'opener.open')).toEqual([]);
  });
});

describe('frame', () => {
  it('asks for the mode first; the choice sets the footer status and Next stays disabled without a sign-in', async () => {
    render(<App />);
    const dialog = screen.getByRole('dialog', { name: 'Select Backup Mode' });
    expect(screen.getByTestId('status').textContent).toBe('Select source to begin');

    fireEvent.click(screen.getByRole('button', { name: /Batch Backup/ }));
    expect(dialog.isConnected).toBe(false);
    expect(screen.getByTestId('status').textContent).toBe('Add accounts to batch queue');
    expect(screen.getByRole('button', { name: 'Next' })).toHaveProperty('disabled', true);
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    expect(screen.getByTestId('screen').dataset.screen).toBe('SourceSignIn');
  });

  it('wires the window buttons to the page’s own window and close to the exit dialog', async () => {
    answer = (_kind, name) => [true, name === 'has_tray' ? 'true' : 'null'];
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: /One to One/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    fireEvent.click(screen.getByRole('button', { name: 'Maximize' }));
    fireEvent.mouseDown(screen.getByTestId('title-bar'), { button: 0 });
    fireEvent.mouseDown(screen.getByTitle('Help'), { button: 0 });
    await waitFor(() => expect(calls('service', 'window.startDragging')).toHaveLength(1));
    expect(calls('service', 'window.minimize')).toHaveLength(1);
    expect(calls('service', 'window.toggleMaximize')).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    const exit = screen.getByRole('dialog', { name: 'Confirm Exit' });
    fireEvent.click(exit);
    expect(exit.isConnected).toBe(true);
    const minimize = await screen.findByRole('button', { name: 'Minimize to Tray' });
    await act(async () => {
      fireEvent.click(minimize);
    });
    expect(screen.queryByRole('dialog', { name: 'Confirm Exit' })).toBeNull();
    await waitFor(() => expect(calls('invoke', 'minimize_to_tray')).toHaveLength(1));
    // The page never closes or hides its window through a window service.
    expect(host.calls.filter((c) => c.kind === 'service' && /close|hide/i.test(c.name))).toEqual([]);
  });

  // A window hidden where the desktop has no tray could not be brought
  // back: the dialog offers the task bar then, and asks again on each
  // opening (a tray may come later).
  it.each<[string, string, Answer, string]>([
    ['a tray', 'Minimize to Tray', [true, 'true'], 'system tray'],
    ['no tray', 'Minimize to Task Bar', [true, 'false'], 'task bar'],
    ['an unanswered question', 'Minimize to Task Bar', [false, 'Command has_tray not found'], 'task bar'],
  ])('with %s the exit dialog offers "%s"', async (_case, button, trayAnswer, place) => {
    answer = (_kind, name) => (name === 'has_tray' ? trayAnswer : [true, 'null']);
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: /One to One/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(calls('invoke', 'has_tray')).toHaveLength(1));
    await screen.findByRole('button', { name: button });
    expect(screen.getByRole('dialog', { name: 'Confirm Exit' }).textContent).toContain(`minimize the app to the ${place}.`);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: button }));
    });
    await waitFor(() => expect(calls('invoke', 'minimize_to_tray')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(calls('invoke', 'has_tray')).toHaveLength(2));
  });
});
