// ImapClient::connect: resolution, TCP, optional implicit TLS, and the
// hand-over of the stream to libetpan.
#include <libetpan/libetpan.h>

#include <optional>

#include "imap_service/imap_client.h"
#include "imap_service/imap_stream.h"
#include "imap_service/tcp_stream.h"
#include "imap_service/tls_stream.h"

namespace vo {

// Each step returns its own error before the next begins, and resolution errors pass on without
// the host and port prefix. The session returned has not read the greeting or signed in yet;
// private_login does both.
Result<ImapSession> ImapClient::connect(const ConnectLimits& limits) const {
  const std::string where = host + ":" + std::to_string(port);
  Result<SocketAddress> address = resolve_first_address(host, port);
  if (!address) return address.error();

  // The connector comes first: a broken trust store should not cost a
  // connection to the server.
  std::optional<TlsConnector> connector;
  if (use_ssl) {
    Result<TlsConnector> built = TlsConnector::build();
    if (!built) return Error("Failed to build TLS connector: " + built.error_text());
    connector.emplace(std::move(built).value());
  }

  Result<std::unique_ptr<TcpStream>> tcp = TcpStream::connect(*address, limits.connect);
  if (!tcp) return Error("Failed to connect to " + where + ": " + tcp.error_text());

  std::unique_ptr<ImapStream> stream;
  // Both branches leave a stream whose later reads and writes are held to limits.io: the handshake
  // takes it beside its own limit, the plain stream has it set here.
  if (connector) {
    Result<std::unique_ptr<ImapStream>> tls =
        connector->handshake(std::move(tcp).value(), host, limits.handshake, limits.io);
    if (!tls) return Error("TLS handshake failed for " + host + ": " + tls.error_text());
    stream = std::move(tls).value();
  } else {
    (*tcp)->set_io_limit(limits.io);
    stream = std::move(tcp).value();
  }

  // Taken before the move below, which leaves `stream` empty. Sharing the note lets the session
  // word a failure even after libetpan has freed the stream.
  std::shared_ptr<const StreamNote> note = stream->note();
  mailstream* boxed = make_mailstream(std::move(stream));
  if (boxed == nullptr) return Error("Failed to connect to " + where + ": out of memory");
  mailimap* imap = mailimap_new(0, nullptr);
  if (imap == nullptr) {
    // No session owns the raw `boxed` yet, so it is closed by hand, which frees the stream under
    // it too.
    mailstream_close(boxed);
    return Error("Failed to connect to " + where + ": out of memory");
  }
  return ImapSession(imap, boxed, std::move(note));
}

}  // namespace vo
