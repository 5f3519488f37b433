// ImapClient: one mail account, and the service object through which every
// operation on that account runs. Callers fill the nine fields from command
// arguments or a stored job and drop the record when the operation ends;
// nothing is pooled or cached between calls. The only field changed after
// construction is `password`, which a token refresh replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "imap_service/imap/imap_session.h"

namespace vo {

struct ImapClient {
  std::string host;
  std::string username;
  std::string password;  // the password, or an OAuth account's access token
  std::optional<std::string> tenant_id;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<std::string> refresh_token;
  std::uint16_t port = 0;
  bool use_ssl = false;

  // Provider rule: plain, case-sensitive substring tests on the host.
  bool is_microsoft() const;
  bool is_zoho() const;           // asked only when the host is not Microsoft
  bool is_google_host() const;    // "google" or "gmail" in the host
  // Graph mode: a Microsoft host with a tenant; mail is read over Microsoft
  // Graph with a client-credentials token instead of IMAP.
  bool graph_mode() const;
  // XOAUTH2 instead of LOGIN: a tenant or a client id was given (an empty
  // text counts as given), whatever the host.
  bool uses_xoauth2() const;

  // Opens a fresh connection to host:port: the first address the resolver
  // gives, TCP with the connect limit, then for `use_ssl` a TLS handshake
  // that verifies the chain (system trust plus VANTOREL_EXTRA_CA_FILE) and
  // the host name or IP address. The answer is connected, not yet greeted
  // and not signed in. Blocks the calling thread. Errors:
  //   "Failed to resolve address {host}:{port}: {resolver text}"
  //   "Could not resolve address {host}:{port}"
  //   "Failed to build TLS connector: {text}"
  //   "Failed to connect to {host}:{port}: {socket text}"
  //   "TLS handshake failed for {host}: {text with the verification status}"
  // A plain connection to an address that is not loopback is upgraded
  // with STARTTLS by private_login; its TLS connector is built here.
  Result<ImapSession> connect(const ConnectLimits& limits = {}) const;

  // Reads the trust anchors a connect to this account may need, so that
  // the first one finds them ready: for a caller that waits on something
  // else meanwhile. Nothing for a Graph account; an error is left for
  // connect to report.
  void prepare_trust() const;

  // Signs `client` in: reads the greeting (at most ConnectLimits::greeting),
  // upgrades a plain connection that leaves the machine with STARTTLS
  // (verified as implicit TLS is), then LOGIN when neither tenant_id nor
  // client_id is given, else AUTHENTICATE XOAUTH2 with `password` as the
  // access token. Consumes the client; on failure its connection is
  // dropped without LOGOUT. Errors: "Login failed: {}", "OAuth2 Login
  // failed: {}" and, with a refresh token, "OAuth2 Login failed: {}. Token
  // might be expired."; before anything of the sign-in is sent also
  //   "No greeting from the server within 30 seconds (is TLS set right for this port?)"
  //   "The server does not offer encryption; the password was not sent."
  //   "TLS handshake failed for {host}: {}"
  Result<ImapSession> private_login(ImapSession client) const;
};

}  // namespace vo
