// Accounts the provider tests share. Their tokens and secrets are the
// values the HTTP stand-in's scripted answers and checks expect.
#pragma once

#include <string>

#include "imap_service/imap/imap_client.h"

namespace vo::test {

// Ann's user address on every provider.
inline constexpr const char* kTestUser = "ann@example.com";
// The directory of the Graph-mode account.
inline constexpr const char* kTestTenant = "contoso.onmicrosoft.com";

// An OAuth account on `host`: its access token "user-token" is what the
// REST reads must send.
inline ImapClient oauth_account(const std::string& host) {
  ImapClient a;
  a.host = host;
  a.username = kTestUser;
  a.password = "user-token";
  a.client_id = "cid";
  return a;
}

// A Microsoft account in Graph mode: reads go through a client-credentials
// token of tenant kTestTenant, client "cid", secret "csecret".
inline ImapClient graph_account() {
  ImapClient a = oauth_account("outlook.office365.com");
  a.tenant_id = kTestTenant;
  a.client_secret = "csecret";
  return a;
}

}  // namespace vo::test
