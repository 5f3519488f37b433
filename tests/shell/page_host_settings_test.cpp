// The settings the host hands the main page: the configuration's groups
// "oauth" and "providerUrls", their environment overrides, and the main
// page as served (the data block and the policy's connect-src).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "app/page_host_settings.h"
#include "imap_service/net/http_endpoints.h"
#include "support/scoped_env.h"

namespace vo {
namespace {

using test::ScopedEnv;

// Gives the raw text because a test below edits single entries before parsing.
std::string shipped_text() {
  std::ifstream in(VO_CONFIG_FILE);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// On a parse error the failure is recorded and a default configuration is returned, so the caller
// goes on with empty groups.
AppConfiguration shipped() {
  auto config = parse_app_config(shipped_text());
  EXPECT_TRUE(config.ok()) << config.error_text();
  return config.ok() ? config.value() : AppConfiguration{};
}

// Returns the first match. The marker for a missing name keeps it apart from a name with an empty
// value, which is a normal state for the client settings.
std::string value_of(const std::vector<std::pair<std::string, std::string>>& values, const std::string& name) {
  for (const auto& [key, value] : values)
    if (key == name) return value;
  return "<absent>";
}

// The block the page reads, parsed back out of a served document.
nlohmann::json block_of(const std::string& doc) {
  // The tag is matched character by character, so another attribute order or spacing in the served
  // page makes this helper return null, and the callers' is_object checks then fail.
  const std::string open = R"(<script type="application/json" id="vantorel-host-settings">)";
  const auto from = doc.find(open);
  if (from == std::string::npos) return nullptr;
  const auto start = from + open.size();
  // The text ends at the first closing script tag after the start. A setting that contained such a
  // tag unescaped would cut the JSON short, and the parse would throw.
  return nlohmann::json::parse(doc.substr(start, doc.find("</script>", start) - start));
}

TEST(PageHostSettings, ShippedRecordHasEmptyClientsAndTheProvidersOwnAddresses) {
  const AppConfiguration c = shipped();
  // Every known client setting must have an entry in the file even though its value is blank, so a
  // new name in kOAuthSettingNames needs a line in the shipped configuration too.
  ASSERT_EQ(c.oauth_settings.size(), kOAuthSettingNames.size());
  for (const auto& [name, value] : c.oauth_settings) EXPECT_EQ(value, "") << name << ": no secret is committed";
  // The servers the page and the host both talk to have one default.
  EXPECT_EQ(value_of(c.provider_urls, "yahooLogin"), yahoo_login_url());
  EXPECT_EQ(value_of(c.provider_urls, "microsoftLogin"), ms_login_url());
  EXPECT_EQ(value_of(c.provider_urls, "graph"), graph_url());
  std::string zoho = value_of(c.provider_urls, "zohoAccounts");
  // "{region}" is 8 characters long, and with "eu" in its place the address must equal the one the
  // host builds for that region. If the placeholder were gone, find would give npos and replace
  // would throw.
  EXPECT_EQ(zoho.replace(zoho.find("{region}"), 8, "eu"), zoho_accounts_url("eu").value());
  EXPECT_EQ(value_of(c.provider_urls, "googleAccounts"), "https://accounts.google.com");
  EXPECT_EQ(value_of(c.provider_urls, "googleApi"), "https://www.googleapis.com");
}

TEST(PageHostSettings, GroupsRefuseUnknownNamesAndAddressesAreAllRequired) {
  std::string text = shipped_text();
  // Each call edits a fresh copy of the shipped text, so the cases do not build on each other. The
  // searched text must occur exactly as written, spacing included, or replace throws
  // std::out_of_range.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return parse_app_config(t);
  };
  // Only the last letter's case differs from the valid name, so this also shows that names compare
  // with letter case.
  auto unknown = with(R"("yahooClientId": "")", R"("yahooClientID": "")");
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error_text().find("unknown field `yahooClientID`"), std::string::npos) << unknown.error_text();
  // The comma is removed together with the entry, so the text stays valid JSON and the missing
  // field is the only mistake left.
  auto missing = with(R"("graph": "https://graph.microsoft.com",)", "");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error_text().find("missing field `graph`"), std::string::npos) << missing.error_text();
  auto not_text = with(R"("yahooClientSecret": "")", R"("yahooClientSecret": 7)");
  EXPECT_FALSE(not_text.ok());
}

TEST(PageHostSettings, VariableNames) {
  // A client setting's variable is the prefix plus the name, with an underscore before each inner
  // capital and all letters raised: yahooClientId gives YAHOO_CLIENT_ID after the prefix.
  EXPECT_EQ(oauth_setting_env_name("yahooClientId"), "VANTOREL_YAHOO_CLIENT_ID");
  EXPECT_EQ(oauth_setting_env_name("oauthRedirectUrl"), "VANTOREL_OAUTH_REDIRECT_URL");
  EXPECT_EQ(oauth_setting_env_name("microsoftTenantId"), "VANTOREL_MICROSOFT_TENANT_ID");
  EXPECT_EQ(provider_url_env_name("yahooLogin"), "VANTOREL_YAHOO_LOGIN_URL");
  // This name does not follow from the setting's own, which has "Api" where the variable has
  // "USERINFO", so it cannot be derived by rule alone.
  EXPECT_EQ(provider_url_env_name("googleApi"), "VANTOREL_GOOGLE_USERINFO_URL");
  // Guards additions: a name put into kProviderUrlNames without a variable of its own would give
  // an empty text here.
  for (auto name : kProviderUrlNames) EXPECT_FALSE(provider_url_env_name(name).empty()) << name;
}

TEST(PageHostSettings, EnvironmentOverridesWhatItSetsAndNothingElse) {
  const AppConfiguration c = shipped();
  ScopedEnv client("VANTOREL_YAHOO_CLIENT_ID", "yahoo-client");
  ScopedEnv empty("VANTOREL_YAHOO_CLIENT_SECRET", "");
  ScopedEnv yahoo("VANTOREL_YAHOO_LOGIN_URL", "http://127.0.0.1:4711/");
  ScopedEnv graph("VANTOREL_GRAPH_URL", "http://127.0.0.1:4712");
  // Has to come after the variables are set, since the overrides are taken from the environment
  // during this call. The configuration is const and keeps its own values.
  const PageHostSettings s = page_host_settings(c);
  EXPECT_EQ(value_of(s.oauth, "yahooClientId"), "yahoo-client");
  EXPECT_EQ(value_of(s.oauth, "yahooClientSecret"), "") << "an empty variable overrides nothing";
  EXPECT_EQ(value_of(s.oauth, "googleClientId"), "");
  EXPECT_EQ(value_of(s.provider_urls, "yahooLogin"), "http://127.0.0.1:4711") << "no trailing slash";
  EXPECT_EQ(value_of(s.provider_urls, "googleApi"), "https://www.googleapis.com");
  // Only three provider addresses become origins the page may connect to: yahooLogin, googleApi
  // and graph, in that order. The others, such as microsoftLogin, are in the settings but not in
  // this list. Overridden addresses appear with their override, so a local test server is
  // reachable from the page.
  EXPECT_EQ(page_connect_origins(s),
            (std::vector<std::string>{"http://127.0.0.1:4711", "https://www.googleapis.com", "http://127.0.0.1:4712"}));
}

TEST(PageHostSettings, Origins) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.login.yahoo.com", "https://api.login.yahoo.com"},
      {"HTTPS://Graph.Microsoft.com/v1.0", "https://graph.microsoft.com"},
      {"http://127.0.0.1:8080/base?x#y", "http://127.0.0.1:8080"},
      {"http://[::1]:99", "http://[::1]:99"},
      {"ftp://example.com", ""},
      {"example.com", ""},
      {"https://user@example.com", ""},
      {"https://exa\"mple.com", ""},
      {"https://", ""},
  };
  for (const auto& [address, origin] : cases) EXPECT_EQ(address_origin(address), origin) << address;
}

TEST(PageHostSettings, ServedMainPageCarriesTheBlockAndItsOriginsOnly) {
  PageHostSettings s;
  // The client value tries to close the script element and open another one, which the checks on
  // the served page rely on.
  s.oauth = {{"oauthRedirectUrl", "https://r.example/cb"}, {"yahooClientId", "id</script><b>&"}};
  // Two names share one origin on purpose: the expected policy below lists it only once.
  s.provider_urls = {{"yahooLogin", "http://127.0.0.1:4711"}, {"googleApi", "https://www.googleapis.com"},
                     {"graph", "https://www.googleapis.com"}};
  const std::string page =
      "<!doctype html><html><head><meta charset=\"UTF-8\" />\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; connect-src https: ; "
      "img-src 'self'\" />\n<script type=\"module\" src=\"./assets/index.js\"></script></head><body></body></html>";
  const std::string doc = main_page_document(page, s);

  // The new origins take the place of the broad "https:" in connect-src, at the same position, and
  // the directives on both sides stay as they were.
  EXPECT_NE(doc.find("content=\"default-src 'self'; connect-src http://127.0.0.1:4711 "
                     "https://www.googleapis.com; img-src 'self'\""),
            std::string::npos)
      << doc;
  // The block sits in the head and cannot end its element early.
  EXPECT_LT(doc.find("vantorel-host-settings"), doc.find("</head>"));
  EXPECT_EQ(doc.find("</script><b>"), std::string::npos);
  const auto block = block_of(doc);
  ASSERT_TRUE(block.is_object()) << doc;
  // The value comes back unchanged from the JSON parser, so the escaping that protects the element
  // is part of the JSON text and needs no decoding step in the page.
  EXPECT_EQ(block["oauth"]["yahooClientId"], "id</script><b>&");
  EXPECT_EQ(block["oauth"]["oauthRedirectUrl"], "https://r.example/cb");
  EXPECT_EQ(block["providerUrls"]["yahooLogin"], "http://127.0.0.1:4711");

  // A policy without connect-src gets one; a page without a policy keeps none.
  const std::string bare = main_page_document("<head><meta http-equiv=\"Content-Security-Policy\" "
                                              "content=\"default-src 'none'\"></head>",
                                              s);
  // The added directive follows the existing ones after a semicolon, inside the same attribute.
  EXPECT_NE(bare.find("default-src 'none'; connect-src http://127.0.0.1:4711 https://www.googleapis.com\""),
            std::string::npos)
      << bare;
  // This page has neither a head nor a policy, and the settings are empty. The block must still be
  // there and be an object, so the page can read it without a special case.
  const std::string none = main_page_document("<html><body>x</body></html>", PageHostSettings{});
  EXPECT_EQ(none.find("Content-Security-Policy"), std::string::npos);
  EXPECT_TRUE(block_of(none).is_object());
}

}  // namespace
}  // namespace vo
