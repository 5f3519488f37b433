// Implicit TLS under an IMAP session (GnuTLS). libetpan's own TLS is not
// used: it checks neither the certificate chain nor the host name.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/result.h"
#include "imap_service/imap/imap_stream.h"
#include "imap_service/net/tcp_stream.h"

namespace vo {

// Trust for server certificates: the system store, plus the PEM file named
// by the environment variable VANTOREL_EXTRA_CA_FILE when it is set (for
// private CAs and for the tests). Built before any socket is opened. The
// anchors are read once and shared by the connectors of the process; the
// extra file is read again when the variable names another file or the
// file has changed.
class TlsConnector {
 public:
  struct Credentials;  // GnuTLS trust, shared with the sessions made from it
  // The error text is the reason alone; the caller words
  // "Failed to build TLS connector: {}".
  static Result<TlsConnector> build();

  // Runs the handshake over `tcp` within `limit`, sending `host` as SNI
  // (not for an IP address literal) and verifying the chain and the host
  // name or IP address. The error text is the reason alone: GnuTLS's
  // verification status for a refused certificate ("The certificate is NOT
  // trusted. The certificate issuer is unknown."), else the socket's or
  // GnuTLS's error. On success the stream waits at most `io_limit` per read
  // or write.
  Result<std::unique_ptr<ImapStream>> handshake(std::unique_ptr<TcpStream> tcp, const std::string& host,
                                                std::chrono::milliseconds limit,
                                                std::chrono::milliseconds io_limit) const;

 private:
  explicit TlsConnector(std::shared_ptr<Credentials> credentials) : credentials_(std::move(credentials)) {}
  std::shared_ptr<Credentials> credentials_;
};

}  // namespace vo
