// The page services of this window, connected to the host through the
// transport that the web view puts into every page of the app.
//
// Screens use `commands` (one typed function per host command),
// `useHostEvent` (host events while mounted) and the platform services
// (`appWindow`, `dialog`, `fs`, `path`, `opener`, `log`).

import { HostBridge, connectQtHost, type WebChannelTransport } from './bridge';
import { createCommands } from './commands';
import { makeUseHostEvent, type Listen } from './events';
import { createPageServices, type PageServices } from './pageServices';

declare global {
  interface Window {
    qt?: { webChannelTransport?: WebChannelTransport };
    /** The page services, for every script of the app's pages. */
    __VANTOREL__?: PageServices;
  }
}

export const services: PageServices = createPageServices(
  new HostBridge(() => connectQtHost(window.qt?.webChannelTransport)),
);

export const { invoke, listen, onOpenUrl, dialog, fs, path, opener, log } = services;
export const appWindow = services.window;

export const commands = createCommands(invoke);
export const useHostEvent = makeUseHostEvent(listen as Listen);

export { errorText, LogLevel, OPEN_URL_EVENT } from './pageServices';
export { sourceFields, targetFields } from './commands';
export type * from './commands';
export type * from './records';
export type { HostEventName, HostEvents } from './events';
export type {
  CommandArgs,
  DialogFilter,
  MessageKind,
  MessageOptions,
  OpenDialogOptions,
  PageServices,
  SaveDialogOptions,
  Unlisten,
} from './pageServices';
