// A stand-in for the host's end of the page bridge. It speaks the Qt web
// channel protocol over a `qt.webChannelTransport` that it installs on
// `scope`, and publishes one object, "vantorel", with the methods `invoke`
// and `service` and the signals `reply` and `event`, as the app's shell does.
//
// The function uses no outer names, so the page tests can inject its source
// text into a browser page as it is.
//
// answer(kind, name, argsJson, requestId) is called for every call of the
// page; kind is "invoke" or "service". It returns [ok, payload] (or a
// promise of it), which goes back as the `reply` signal, or nothing, to
// leave the reply to the test (controller.reply).
export function installFakeHost(scope, answer) {
  const SIGNAL = 1;
  const INIT = 3;
  const INVOKE_METHOD = 6;
  const CONNECT_TO_SIGNAL = 7;
  const DISCONNECT_FROM_SIGNAL = 8;
  const RESPONSE = 10;
  const OBJECT = 'vantorel';
  const signals = { destroyed: 0, reply: 5, event: 6 };
  const methods = { invoke: 7, service: 8 };

  const connected = new Set();
  const controller = {
    calls: [],
    inits: 0,
    // Both go out on a later turn, after the host has taken in what the
    // page sent before (its signal connections among them).
    /** Sends the host event `name` with its payload's JSON text. */
    emit(name, payloadJson) {
      setTimeout(() => emitSignal('event', [name, payloadJson]), 0);
    },
    reply(requestId, ok, payload) {
      setTimeout(() => emitSignal('reply', [requestId, ok, payload]), 0);
    },
  };

  const transport = {
    onmessage: null,
    send(text) {
      setTimeout(() => receive(JSON.parse(text)), 0);
    },
  };

  function deliver(message) {
    setTimeout(() => {
      if (transport.onmessage) {
        transport.onmessage({ data: JSON.stringify(message) });
      }
    }, 0);
  }

  // As with the real channel, a signal reaches the page only once the page
  // has connected to it.
  function emitSignal(name, args) {
    if (connected.has(signals[name])) {
      deliver({ type: SIGNAL, object: OBJECT, signal: signals[name], args });
    }
  }

  function receive(message) {
    if (message.type === INIT) {
      controller.inits += 1;
      const description = {
        methods: Object.entries(methods),
        properties: [],
        signals: Object.entries(signals),
        enums: {},
      };
      deliver({ type: RESPONSE, id: message.id, data: { [OBJECT]: description } });
    } else if (message.type === CONNECT_TO_SIGNAL) {
      connected.add(message.signal);
    } else if (message.type === DISCONNECT_FROM_SIGNAL) {
      connected.delete(message.signal);
    } else if (message.type === INVOKE_METHOD) {
      const kind = message.method;
      const [requestId, name, argsJson] = message.args;
      controller.calls.push({ kind, name, args: JSON.parse(argsJson), requestId });
      // The host's slots return nothing: the response carries no data.
      deliver({ type: RESPONSE, id: message.id });
      Promise.resolve()
        .then(() => answer(kind, name, argsJson, requestId))
        .then(
          (result) => {
            if (result) {
              controller.reply(requestId, result[0], result[1]);
            }
          },
          (error) => controller.reply(requestId, false, String((error && error.message) || error)),
        );
    }
  }

  scope.qt = { webChannelTransport: transport };
  return controller;
}
