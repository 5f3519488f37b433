// What the page may ask of the application host: its commands, its events
// and the platform services of the page's own window. Every operation is
// asynchronous; a failure rejects with an Error whose message is the host's
// text, unchanged.

import { unexpected } from './answers';
import { base64ToBytes, bytesToBase64 } from './base64';
import type { HostBridge, Unlisten } from './bridge';

export type { Unlisten };

/** Arguments of an app command: one object with camel-case keys. */
export type CommandArgs = Record<string, unknown>;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  /** Pick a folder instead of a file. */
  directory?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  defaultPath: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title: string;
  kind?: MessageKind;
}

/** The host's log levels; the page writes Info and Error lines only. */
export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;

/** The host's deep-link service announces URLs of the app's scheme here. */
export const OPEN_URL_EVENT = 'deep-link://new-url';

/** The text to show for a failed operation. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function expectText(operation: string, value: unknown): string {
  if (typeof value !== 'string') {
    throw unexpected(operation, value);
  }
  return value;
}

function expectTextOrNull(operation: string, value: unknown): string | null {
  if (value !== null && typeof value !== 'string') {
    throw unexpected(operation, value);
  }
  return value;
}

// V8's stack capture; other engines leave the caller's place unknown.
interface StackCapture {
  captureStackTrace?: (target: object, boundary?: Function) => void;
}

// "function (file:line:column)" of the code that called `boundary`, as the
// web engine reports it; empty when the engine does not tell.
function callerLocation(boundary: Function): string {
  const capture = (Error as unknown as StackCapture).captureStackTrace;
  if (typeof capture !== 'function') {
    return '';
  }
  const holder: { stack?: string } = {};
  capture(holder, boundary);
  const frame = (holder.stack ?? '')
    .split('\n')
    .map((line) => line.trim())
    .find((line) => line.startsWith('at '));
  return frame ? frame.slice('at '.length) : '';
}

export function createPageServices(bridge: HostBridge) {
  const service = (name: string, args: object = {}): Promise<unknown> =>
    bridge.request('service', name, args);

  const done = (): void => undefined;

  /** Runs one of the app's commands and answers its JSON result. */
  function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
    return bridge.request('invoke', command, args) as Promise<T>;
  }

  /** Resolves, once listening, to the function that stops listening. */
  function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    return bridge.subscribe(event, handler as (payload: unknown) => void);
  }

  /** The handler gets the list of URLs the app is asked to open. */
  function onOpenUrl(handler: (urls: string[]) => void): Promise<Unlisten> {
    return listen<string[]>(OPEN_URL_EVENT, handler);
  }

  const window = {
    /** Minimizes the page's own window. */
    minimize: (): Promise<void> => service('window.minimize').then(done),
    /** Maximizes the page's own window, or restores it when maximized. */
    toggleMaximize: (): Promise<void> => service('window.toggleMaximize').then(done),
    /** Moves the page's own window with the pointer while its button is held. */
    startDragging: (): Promise<void> => service('window.startDragging').then(done),
  };

  const dialog = {
    /** One file or one folder; null when the user cancels. */
    open: async (options: OpenDialogOptions = {}): Promise<string | null> =>
      expectTextOrNull(
        'dialog.open',
        await service('dialog.open', {
          directory: options.directory ?? false,
          multiple: false,
          filters: options.filters ?? [],
        }),
      ),
    /** The chosen path; null when the user cancels. */
    save: async (options: SaveDialogOptions): Promise<string | null> =>
      expectTextOrNull(
        'dialog.save',
        await service('dialog.save', { defaultPath: options.defaultPath, filters: options.filters ?? [] }),
      ),
    /** Resolves when the user has dismissed the message box. */
    message: (text: string, options: MessageOptions): Promise<void> =>
      service('dialog.message', { text, title: options.title, kind: options.kind ?? 'info' }).then(done),
  };

  // The host reads and writes only paths the user picked in a dialog.
  const fs = {
    /** The whole file. */
    readFile: async (path: string): Promise<Uint8Array> =>
      base64ToBytes(expectText('fs.readFile', await service('fs.readFile', { path }))),
    /** Creates or replaces the file whole. */
    writeFile: (path: string, data: Uint8Array): Promise<void> =>
      service('fs.writeFile', { path, data: bytesToBase64(data) }).then(done),
  };

  const path = {
    desktopDir: async (): Promise<string> => expectText('path.desktopDir', await service('path.desktopDir')),
    join: async (...parts: string[]): Promise<string> =>
      expectText('path.join', await service('path.join', { parts })),
  };

  const opener = {
    /** Opens a web or mail address with the system's default application. */
    openUrl: (url: string): Promise<void> => service('opener.open', { url }).then(done),
  };

  // Log lines are never awaited by their writers: a line that cannot be
  // written is reported on the console and the promise still resolves.
  function writeLog(level: number, message: string, location: string): Promise<void> {
    return service('log', { level, message, location }).then(done, (error: unknown) => {
      console.error('Could not write a log line:', errorText(error), message);
    });
  }

  const log = {
    info: function info(message: string): Promise<void> {
      return writeLog(LogLevel.Info, message, callerLocation(info));
    },
    error: function error(message: string): Promise<void> {
      return writeLog(LogLevel.Error, message, callerLocation(error));
    },
  };

  return { invoke, listen, onOpenUrl, window, dialog, fs, path, opener, log };
}

export type PageServices = ReturnType<typeof createPageServices>;
