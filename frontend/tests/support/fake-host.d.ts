export interface FakeHostCall {
  kind: string;
  name: string;
  args: Record<string, unknown>;
  requestId: string;
}

export interface FakeHostController {
  calls: FakeHostCall[];
  /** How many times a page opened the channel. */
  inits: number;
  emit(name: string, payloadJson: string): void;
  reply(requestId: string, ok: boolean, payload: string): void;
}

export type FakeHostAnswer = (
  kind: string,
  name: string,
  argsJson: string,
  requestId: string,
) => [ok: boolean, payload: string] | undefined | Promise<[ok: boolean, payload: string] | undefined>;

export function installFakeHost(scope: object, answer: FakeHostAnswer): FakeHostController;
