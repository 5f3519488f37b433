// The page's one connection to the host process.
//
// The host publishes one object, "vantorel", on the window's QWebChannel.
// Every call carries a request id and is answered later by the object's
// `reply` signal; host events arrive through its `event` signal. Nothing here
// blocks: the page runs on the web view's single event loop.

import { QWebChannel, type WebChannelTransport } from 'qwebchannel';

export type { WebChannelTransport };

export const HOST_OBJECT_NAME = 'vantorel';

export const BRIDGE_MISSING = 'The application host is not reachable from this page.';

export type Unlisten = () => void;

export interface HostSignal<Args extends unknown[]> {
  connect(callback: (...args: Args) => void): void;
  disconnect(callback: (...args: Args) => void): void;
}

/** The JavaScript face of the host's channel object. */
export interface HostObject {
  /**
   * Runs an app command. The trailing callback is the channel's completion
   * notice of the call itself, not the command's answer (that comes through
   * `reply`); passing one also keeps the channel from building a promise
   * that would reject when the host's method returns nothing.
   */
  invoke(requestId: string, command: string, argsJson: string, sent: () => void): void;
  /** Runs a page service; answered through `reply` like `invoke`. */
  service(requestId: string, name: string, argsJson: string, sent: () => void): void;
  /** payload: the answer's JSON text when ok, else the host's error text. */
  reply: HostSignal<[requestId: string, ok: boolean, payload: string]>;
  event: HostSignal<[name: string, payloadJson: string]>;
}

/** Connects to the host over the Qt web channel transport of this page. */
export function connectQtHost(transport: WebChannelTransport | undefined): Promise<HostObject> {
  return new Promise((resolve, reject) => {
    if (!transport || typeof transport.send !== 'function') {
      reject(new Error(BRIDGE_MISSING));
      return;
    }
    new QWebChannel(transport, (channel) => {
      const host = channel.objects[HOST_OBJECT_NAME] as HostObject | undefined;
      if (host) {
        resolve(host);
      } else {
        reject(new Error(BRIDGE_MISSING));
      }
    });
  });
}

interface Pending {
  what: string;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

type EventHandler = (payload: unknown) => void;

// Empty text stands for "no value" (an event without payload).
function parseJsonText(text: string): unknown {
  return text === '' ? null : JSON.parse(text);
}

const ignore = (): void => {};

/**
 * Request/answer matching and event fan-out over one host object.
 * The connection is made on first use and kept; when it cannot be made,
 * every call fails with that error.
 */
export class HostBridge {
  private readonly connect: () => Promise<HostObject>;
  private connection: Promise<HostObject> | null = null;
  private nextRequestId = 1;
  private readonly pending = new Map<string, Pending>();
  private readonly listeners = new Map<string, Set<EventHandler>>();

  constructor(connect: () => Promise<HostObject>) {
    this.connect = connect;
  }

  /** Sends an app command ('invoke') or a page service call ('service'). */
  async request(kind: 'invoke' | 'service', name: string, args: object): Promise<unknown> {
    const host = await this.host();
    // Ids travel as text: the host keeps them as strings.
    const requestId = String(this.nextRequestId++);
    const argsJson = JSON.stringify(args);
    return new Promise((resolve, reject) => {
      this.pending.set(requestId, { what: name, resolve, reject });
      try {
        if (kind === 'invoke') {
          host.invoke(requestId, name, argsJson, ignore);
        } else {
          host.service(requestId, name, argsJson, ignore);
        }
      } catch (error) {
        this.pending.delete(requestId);
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
  }

  /**
   * Calls `handler` with the parsed payload of every host event named
   * `event`. Resolves once the host connection stands.
   */
  async subscribe(event: string, handler: EventHandler): Promise<Unlisten> {
    let handlers = this.listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      this.listeners.set(event, handlers);
    }
    // A handler passed twice gets its own entry each time, so each unlisten
    // removes only its own subscription.
    const entry: EventHandler = (payload) => handler(payload);
    handlers.add(entry);
    const unlisten = (): void => {
      handlers.delete(entry);
    };
    try {
      await this.host();
    } catch (error) {
      unlisten();
      throw error;
    }
    return unlisten;
  }

  private host(): Promise<HostObject> {
    if (!this.connection) {
      this.connection = this.connect().then((host) => {
        host.reply.connect((requestId, ok, payload) => this.onReply(requestId, ok, payload));
        host.event.connect((name, payloadJson) => this.onEvent(name, payloadJson));
        return host;
      });
    }
    return this.connection;
  }

  private onReply(requestId: string, ok: boolean, payload: string): void {
    const key = String(requestId);
    const request = this.pending.get(key);
    if (!request) {
      return;
    }
    this.pending.delete(key);
    if (!ok) {
      // The host's text is what the user gets to see: keep it unchanged.
      request.reject(new Error(String(payload)));
      return;
    }
    let value: unknown;
    try {
      value = parseJsonText(String(payload));
    } catch {
      request.reject(new Error(`The host's answer to ${request.what} is not JSON: ${String(payload)}`));
      return;
    }
    request.resolve(value);
  }

  private onEvent(name: string, payloadJson: string): void {
    const handlers = this.listeners.get(name);
    if (!handlers || handlers.size === 0) {
      return;
    }
    let payload: unknown;
    try {
      payload = parseJsonText(String(payloadJson));
    } catch {
      console.error(`Event ${name} dropped: its payload is not JSON:`, payloadJson);
      return;
    }
    // A copy: a handler may unlisten (itself or others) while we go round.
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`A handler of event ${name} failed:`, error);
      }
    }
  }
}
