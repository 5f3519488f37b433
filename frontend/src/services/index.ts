// The page services of this window, connected to the host through the
// transport that the web view puts into every page of the app.

import { HostBridge, connectQtHost, type WebChannelTransport } from './bridge';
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

export { errorText, LogLevel, OPEN_URL_EVENT } from './pageServices';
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
