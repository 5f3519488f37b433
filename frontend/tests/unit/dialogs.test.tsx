// @vitest-environment jsdom
// Every modal dialog of the page on its one frame, from the keyboard: the
// focus moves into the dialog when it opens, Tab brings a focus that
// strayed outside back in, Escape closes it (the mode choice excepted:
// only a choice leaves it), and the focus returns to the control that
// opened it, also when the dialog's own close button closes it.

import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactElement } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { AboutDialog } from '../../src/dialogs/AboutDialog';
import { ExitDialog } from '../../src/dialogs/ExitDialog';
import { FilterPanel } from '../../src/dialogs/FilterPanel';
import { HelpDialog } from '../../src/dialogs/HelpDialog';
import { MessageDialog } from '../../src/dialogs/MessageDialog';
import { ModeDialog } from '../../src/dialogs/ModeDialog';
import { ScheduleDialog } from '../../src/dialogs/ScheduleDialog';
import { ScheduleListDialog } from '../../src/dialogs/ScheduleListDialog';
import { ServerDirectoryDialog } from '../../src/dialogs/ServerDirectoryDialog';
import { NO_FILTERS } from '../../src/model/listFilters';
import { invoke } from '../../src/services';
import { yahooAccount } from '../support/accounts';
import { installFakeHost } from '../support/fake-host.js';

beforeAll(() => {
  installFakeHost(window, (_kind, name) => (name === 'get_scheduled_jobs' ? [true, '[]'] : [true, 'null']));
});

beforeEach(async () => {
  await invoke('test_probe');
});

afterEach(cleanup);

const nothing = () => undefined;
const row = { id: '7', from: 'Ann <ann@example.org>', subject: 'Plans', date: 'Tue, 14 Jan 2025 10:00:00 +0000', size: '1 KB' };
const html = { body_html: '<p>Hi <a href="https://example.org">there</a></p>', body_text: null, attachments: [{ filename: 'a.txt', mime_type: 'text/plain', size: 3 }] };

type Dialog = (isOpen: boolean, onClose: () => void) => ReactElement;

const DIALOGS: [name: string, dialog: Dialog][] = [
  ['About Vantorel', (isOpen, onClose) => <AboutDialog isOpen={isOpen} onClose={onClose} />],
  ['Technical Documentation', (isOpen, onClose) => <HelpDialog isOpen={isOpen} onClose={onClose} />],
  ['Confirm Exit', (isOpen, onClose) => <ExitDialog isOpen={isOpen} trayAvailable onClose={onClose} onConfirm={nothing} onMinimize={nothing} />],
  ['Advanced Filters', (isOpen, onClose) => <FilterPanel isOpen={isOpen} onClose={onClose} onApply={nothing} currentFilters={NO_FILTERS} />],
  [
    'Plans',
    (isOpen, onClose) => (
      <MessageDialog isOpen={isOpen} onClose={onClose} header={row} details={html} isLoading={false} credentials={yahooAccount()} folder="INBOX" />
    ),
  ],
  ['Schedule Migration', (isOpen, onClose) => <ScheduleDialog isOpen={isOpen} onClose={onClose} onSchedule={nothing} />],
  ['Active Schedules', (isOpen, onClose) => <ScheduleListDialog isOpen={isOpen} onClose={onClose} />],
  ['IMAP Server Directory', (isOpen, onClose) => <ServerDirectoryDialog isOpen={isOpen} onClose={onClose} onSelect={nothing} />],
];

// The dialog behind a button that opens it, and another control beside.
function Opener({ dialog }: { dialog: Dialog }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Opener
      </button>
      <button type="button">Beside</button>
      {dialog(open, () => setOpen(false))}
    </>
  );
}

const focusInside = () => screen.getByRole('dialog').contains(document.activeElement);
const key = (init: KeyboardEventInit) => act(() => void fireEvent.keyDown(document.activeElement ?? window, init));

async function open() {
  const opener = screen.getByRole('button', { name: 'Opener' });
  opener.focus();
  await act(() => void fireEvent.click(opener));
  return opener;
}

describe.each(DIALOGS)('%s', (name, dialog) => {
  it('takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async () => {
    render(<Opener dialog={dialog} />);
    const opener = await open();
    expect(screen.getByRole('dialog', { name }).isConnected).toBe(true);
    expect(focusInside()).toBe(true);

    screen.getByRole('button', { name: 'Beside' }).focus();
    await key({ key: 'Tab' });
    expect(focusInside()).toBe(true);
    screen.getByRole('button', { name: 'Beside' }).focus();
    await key({ key: 'Tab', shiftKey: true });
    expect(focusInside()).toBe(true);

    await key({ key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('gives the focus back after its close button', async () => {
    render(<Opener dialog={dialog} />);
    const opener = await open();
    await act(() => void fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[0]));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe('two dialogs open', () => {
  it('Escape closes the one opened last', async () => {
    render(
      <>
        <Opener dialog={DIALOGS[1][1]} />
        <ExitDialog isOpen trayAvailable onClose={nothing} onConfirm={nothing} onMinimize={nothing} />
      </>,
    );
    await open();
    await key({ key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Technical Documentation' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Confirm Exit' }).isConnected).toBe(true);
  });
});

describe('mode choice', () => {
  it('takes the focus and keeps it, and Escape does not close it', async () => {
    render(
      <>
        <button type="button">Beside</button>
        <ModeDialog isOpen onSelect={nothing} />
      </>,
    );
    expect(focusInside()).toBe(true);
    screen.getByRole('button', { name: 'Beside' }).focus();
    await key({ key: 'Tab' });
    expect(focusInside()).toBe(true);
    await key({ key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Select Backup Mode' }).isConnected).toBe(true);
  });
});
