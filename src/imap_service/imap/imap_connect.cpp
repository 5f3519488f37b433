// ImapClient::connect: resolution, TCP, optional implicit TLS, and the
// hand-over of the stream to libetpan.
#include <algorithm>
#include <memory>

#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_stream.h"
#include "imap_service/net/tcp_stream.h"
#include "imap_service/net/tls_stream.h"

namespace vo {
namespace {

// A connection that could not be made costs the account; a retry may
// help, unless the job was stopped while it waited.
Error unreachable(std::string text, const Error& why) {
  return Error(std::move(text), why.text == kAbandonedText ? Grade::Stopped : Grade::Lost, Scope::Account);
}

}  // namespace

Result<ImapSession> ImapClient::connect(const ConnectLimits& limits) const {
  const std::string where = host + ":" + std::to_string(port);
  Result<std::vector<SocketAddress>> addresses = resolve_addresses(host, port);
  if (!addresses) return addresses.error().at_scope(Scope::Account);

  // A plain connection leaves the host only encrypted: STARTTLS before the
  // sign-in (private_login). Loopback stays plain for the local bridge
  // programs, which speak plain IMAP on 127.0.0.1: a name counts as
  // loopback only when every address it has is.
  const bool starttls = !use_ssl && !std::all_of(addresses->begin(), addresses->end(), is_loopback);

  // The connector comes first: a broken trust store should not cost a
  // connection to the server.
  std::shared_ptr<const TlsConnector> connector;
  if (use_ssl || starttls) {
    Result<TlsConnector> built = TlsConnector::build();
    if (!built) return Error("Failed to build TLS connector: " + built.error_text());
    connector = std::make_shared<const TlsConnector>(std::move(built).value());
  }

  Result<std::unique_ptr<TcpStream>> tcp = TcpStream::connect_any(*addresses, limits.connect, limits.abandon);
  if (!tcp) return unreachable("Failed to connect to " + where + ": " + tcp.error_text(), tcp.error());
  (*tcp)->state()->abandon = limits.abandon;

  std::unique_ptr<ImapStream> stream;
  if (use_ssl) {
    Result<std::unique_ptr<ImapStream>> tls =
        connector->handshake(std::move(tcp).value(), host, limits.handshake, limits.io);
    if (!tls) return unreachable("TLS handshake failed for " + host + ": " + tls.error_text(), tls.error());
    stream = std::move(tls).value();
  } else {
    (*tcp)->set_io_limit(limits.io);
    stream = std::move(tcp).value();
  }

  Result<ImapSession> session = ImapSession::over_stream(std::move(stream), limits, starttls ? connector : nullptr);
  if (!session) return Error("Failed to connect to " + where + ": " + session.error_text());
  return session;
}

void ImapClient::prepare_trust() const {
  if (!graph_mode()) (void)TlsConnector::build();
}

}  // namespace vo
