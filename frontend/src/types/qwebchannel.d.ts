declare module 'qwebchannel' {
  export interface WebChannelTransport {
    send(data: string): void;
    onmessage: ((message: { data: unknown }) => void) | null;
  }

  export class QWebChannel {
    constructor(transport: WebChannelTransport, initCallback?: (channel: QWebChannel) => void);
    objects: Record<string, unknown>;
  }
}
