// An OAuth account on `host` for the virtual-folder tests: its access token
// "user-token" is what the REST reads must send.
#pragma once

#include <string>

#include "imap_service/imap_client.h"

namespace vo::test {

inline ImapClient oauth_account(const std::string& host) {
  ImapClient a;
  a.host = host;
  a.username = "ann@example.com";
  a.password = "user-token";
  a.client_id = "cid";
  return a;
}

}  // namespace vo::test
