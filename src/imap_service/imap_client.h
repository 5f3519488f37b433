// ImapClient: one mail account, and the service object through which every
// operation on that account runs. Callers fill the nine fields from command
// arguments or a stored job and drop the record when the operation ends;
// nothing is pooled or cached between calls. The only field changed after
// construction is `password`, which a token refresh replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

}  // namespace vo
