// Token requests against the stand-in: where each refresh token goes, what
// the forms hold, and how every kind of answer ends.
#include <gtest/gtest.h>

#include "imap_service/net/http_endpoints.h"
#include "imap_service/providers/oauth.h"
#include "support/http_standin.h"

namespace vo::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class TokenRequests : public ::testing::Test {
 protected:
  void SetUp() override { point_providers_at(peer.base_url()); }

  static ImapClient account(const std::string& host) {
    ImapClient a;
    a.host = host;
    a.username = "ann@example.com";
    a.password = "old-token";
    a.client_id = "cid";
    a.client_secret = "csecret";
    a.refresh_token = "rtoken";
    return a;
  }

  HttpStandin peer;
};

TEST(ZohoRegion, IsTheTextAfterTheLastZohoDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"imap.zoho.eu", "eu"},        {"imap.zoho.com.au", "com.au"}, {"zoho.mail.zoho.in", "in"},
      {"imappro.zoho.com", "com"},   {"zohomail.example", "com"},    {"imap.zoho.", ""},
      {"imap.zoho.com@evil.example", "com@evil.example"},
  };
  for (const auto& [host, region] : cases) EXPECT_EQ(zoho_region_suffix(host), region) << host;
  for (std::string known : {"com", "in", "eu", "com.cn", "com.au", "jp"}) EXPECT_TRUE(is_known_zoho_region(known));
  for (std::string unknown : {"", "COM", "com@evil.example", "uk", "eu/../x"})
    EXPECT_FALSE(is_known_zoho_region(unknown)) << unknown;
}

TEST_F(TokenRequests, RefreshGoesOnlyToTheIssuer) {
  struct Case {
    std::string host;
    std::optional<std::string> tenant;
    std::string target;  // "" when nothing may be sent
    std::string error;
  };
  const Case cases[] = {
      {"outlook.office365.com", "contoso.onmicrosoft.com", "/ms-login/contoso.onmicrosoft.com/oauth2/v2.0/token", ""},
      {"outlook.office365.com", std::nullopt, "/ms-login/common/oauth2/v2.0/token", ""},
      {"imap.outlook.zoho.eu", std::nullopt, "/ms-login/common/oauth2/v2.0/token", ""},
      {"imap.zoho.eu", std::nullopt, "/zoho-accounts/eu/oauth/v2/token", ""},
      {"imap.zoho.com.au", "zoho", "/zoho-accounts/com.au/oauth/v2/token", ""},
      {"imappro.zohomail.example", std::nullopt, "/zoho-accounts/com/oauth/v2/token", ""},
      {"imap.gmail.com", "google", "/google-oauth/token", ""},
      {"imap.mail.yahoo.com", std::nullopt, "/yahoo/oauth2/get_token", ""},
      {"imap.zoho.com@evil.example", std::nullopt, "", "Unknown Zoho region: com@evil.example"},
      {"imap.zoho.", std::nullopt, "", "Unknown Zoho region: "},
      {"imap.fastmail.com", std::nullopt, "", "No token endpoint is known for the server imap.fastmail.com"},
      {"outlook.office365.com", "../evil", "", "Invalid tenant ID: ../evil"},
  };
  for (const auto& c : cases) {
    peer.clear();
    if (!c.target.empty()) peer.on("POST", c.target, Reply::json(R"({"access_token":"fresh"})"));
    ImapClient a = account(c.host);
    a.tenant_id = c.tenant;
    auto token = refresh_oauth2_token(a);
    if (c.target.empty()) {
      ASSERT_FALSE(token.ok()) << c.host;
      EXPECT_EQ(token.error_text(), c.error);
      EXPECT_TRUE(peer.requests().empty()) << c.host;
      EXPECT_EQ(a.password, "old-token");
      continue;
    }
    ASSERT_TRUE(token.ok()) << c.host << ": " << token.error_text();
    EXPECT_EQ(*token, "fresh");
    ASSERT_EQ(peer.requests().size(), 1u) << c.host;
    EXPECT_EQ(peer.requests()[0].target, c.target) << c.host;
  }
}

TEST_F(TokenRequests, RefreshFormHoldsTheGrantAndNoScope) {
  peer.on("POST", "/google-oauth/token", Reply::json(R"({"access_token":"fresh"})"));
  peer.on("POST", "/yahoo/oauth2/get_token", Reply::json(R"({"access_token":"fresh"})"));

  ImapClient with_secret = account("imap.gmail.com");
  ASSERT_TRUE(refresh_oauth2_token(with_secret).ok());
  ImapClient without_secret = account("imap.gmail.com");
  without_secret.client_secret.reset();
  ASSERT_TRUE(refresh_oauth2_token(without_secret).ok());
  ImapClient yahoo = account("imap.mail.yahoo.com");
  ASSERT_TRUE(refresh_oauth2_token(yahoo).ok());
  ImapClient yahoo_public = account("imap.mail.yahoo.com");
  yahoo_public.client_secret.reset();
  ASSERT_TRUE(refresh_oauth2_token(yahoo_public).ok());

  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& r : seen) EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].form(), (Fields{{"client_id", "cid"},
                                    {"refresh_token", "rtoken"},
                                    {"grant_type", "refresh_token"},
                                    {"client_secret", "csecret"}}));
  EXPECT_EQ(seen[1].form(), (Fields{{"client_id", "cid"}, {"refresh_token", "rtoken"}, {"grant_type", "refresh_token"}}));
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  // Yahoo wants the client's credentials as HTTP Basic ("cid:csecret"), and
  // the secret stays in the form as well.
  EXPECT_EQ(seen[2].header("Authorization"), "Basic Y2lkOmNzZWNyZXQ=");
  EXPECT_EQ(seen[2].form(), seen[0].form());
  EXPECT_FALSE(seen[3].has_header("Authorization"));
}

TEST_F(TokenRequests, RefreshAnswers) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // "" for success
  };
  Reply cut = Reply::json(R"({"access_token":"fresh"})");
  cut.fault = Reply::Fault::CutShort;
  const Case cases[] = {
      {"string token", Reply::json(R"({"access_token":"fresh","refresh_token":"other","expires_in":3599})"), ""},
      {"number token", Reply::json(R"({"access_token":42})"), "No access_token in refresh response"},
      {"null token", Reply::json(R"({"access_token":null})"), "No access_token in refresh response"},
      {"array body", Reply::json(R"(["access_token"])"), "No access_token in refresh response"},
      {"400 json", Reply::json(R"({"error":"invalid_grant","error_description":"expired"})", 400),
       R"(Failed to refresh token: {"error":"invalid_grant","error_description":"expired"})"},
      {"500 html", Reply::html("<h1>down</h1>", 500), "Failed to refresh token: <h1>down</h1>"},
      {"200 html", Reply::html("<html></html>"), "error decoding response body: "},
      {"cut short", cut, "HTTP request to "},
  };
  for (const auto& c : cases) {
    peer.on("POST", "/google-oauth/token", c.reply);
    ImapClient a = account("imap.gmail.com");
    auto token = refresh_oauth2_token(a);
    if (c.error.empty()) {
      ASSERT_TRUE(token.ok()) << c.name << ": " << token.error_text();
      EXPECT_EQ(a.password, "fresh");
      EXPECT_EQ(a.refresh_token, "rtoken") << "a new refresh token in the answer is not taken";
      continue;
    }
    ASSERT_FALSE(token.ok()) << c.name;
    EXPECT_EQ(token.error_text().substr(0, c.error.size()), c.error) << c.name << ": " << token.error_text();
    EXPECT_EQ(a.password, "old-token") << c.name;
  }

  ::setenv("VANTOREL_GOOGLE_TOKEN_URL", closed_port_url().c_str(), 1);
  ImapClient a = account("imap.gmail.com");
  auto refused = refresh_oauth2_token(a);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text().rfind("HTTP request to http://127.0.0.1:", 0), 0u) << refused.error_text();
}

TEST_F(TokenRequests, MissingFieldsAreNamedBeforeAnythingIsSent) {
  ImapClient a = account("outlook.office365.com");
  a.client_id.reset();
  a.refresh_token.reset();
  EXPECT_EQ(refresh_oauth2_token(a).error_text(), "Client ID missing");
  a.client_id = "cid";
  EXPECT_EQ(refresh_oauth2_token(a).error_text(), "Refresh Token missing");

  ImapClient g = account("outlook.office365.com");
  g.client_id.reset();
  EXPECT_EQ(get_oauth2_token(g).error_text(), "Tenant ID missing");
  g.tenant_id = "contoso";
  EXPECT_EQ(get_oauth2_token(g).error_text(), "Client ID missing");
  g.client_id = "cid";
  g.client_secret.reset();
  EXPECT_EQ(get_oauth2_token(g).error_text(), "Client Secret missing");
  g.client_secret = "s";
  g.tenant_id = "contoso/../../evil?x=";
  EXPECT_EQ(get_oauth2_token(g).error_text(), "Invalid tenant ID: contoso/../../evil?x=");
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(TokenRequests, ClientCredentialsAskForAGraphToken) {
  const std::string path = "/ms-login/7d3c1a2b-0000-4f00-9c00-123456789abc/oauth2/v2.0/token";
  ImapClient a = account("outlook.office365.com");
  a.tenant_id = "7d3c1a2b-0000-4f00-9c00-123456789abc";

  struct Case {
    Reply reply;
    std::string result;  // token, or the error text
    bool ok;
  };
  const Case cases[] = {
      {Reply::json(R"({"token_type":"Bearer","access_token":"app-token"})"), "app-token", true},
      {Reply::json(R"({"access_token":false})"), "No access_token in response", false},
      {Reply::json(R"({"error":"invalid_client"})", 401), R"(Failed to fetch token: {"error":"invalid_client"})", false},
  };
  for (const auto& c : cases) {
    peer.clear();
    peer.on("POST", path, c.reply);
    auto token = get_oauth2_token(a);
    ASSERT_EQ(token.ok(), c.ok) << c.result;
    EXPECT_EQ(c.ok ? *token : token.error_text(), c.result);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].form(), (Fields{{"client_id", "cid"},
                                                 {"scope", peer.base_url() + "/graph/.default"},
                                                 {"client_secret", "csecret"},
                                                 {"grant_type", "client_credentials"}}));
  }
  EXPECT_EQ(a.password, "old-token");
}

}  // namespace
}  // namespace vo::test
