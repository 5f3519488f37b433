// The shipped configuration and the grant check of page-service calls.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/app_config.h"
#include "app/page_grants.h"

namespace vo {
namespace {

// Uses EXPECT because a fatal assertion cannot return from a function with a result. If parsing
// fails, the tests go on with a default configuration and report their own failures on top of the
// parse error.
AppConfiguration shipped() {
  std::ifstream in(VO_CONFIG_FILE);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto config = parse_app_config(text);
  EXPECT_TRUE(config.ok()) << config.error_text();
  return config.ok() ? config.value() : AppConfiguration{};
}

TEST(AppConfig, ShippedFileHoldsTheTwoWindows) {
  const AppConfiguration c = shipped();
  EXPECT_EQ(c.product_name, "Vantorel-Orrivel");
  EXPECT_EQ(c.identifier, "com.vantorel.orrivel");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.deep_link_scheme, "vantorel-orrivel");
  EXPECT_EQ(c.icon, "/logo.png");
  // Must be fatal, since the two windows are then read by index. Their order in the file is
  // therefore part of what is tested: main first, splash second.
  ASSERT_EQ(c.windows.size(), 2u);
  const WindowSettings& main = c.windows[0];
  EXPECT_EQ(main.label, "main");
  // The URL is the page origin, a slash and the window's page. The grant tests below use this same
  // address as the app's own.
  EXPECT_EQ(c.page_url(main), "vantorel-app://localhost/index.html");
  EXPECT_EQ(main.width, 800u);
  EXPECT_EQ(main.min_width, 1000u);
  EXPECT_EQ(main.min_height, 700u);
  // The main window starts hidden while the splash window starts visible, so changing one flag
  // alone would show both windows at startup, or neither.
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.transparent);
  const WindowSettings& splash = c.windows[1];
  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(splash.page, "splash.html");
  EXPECT_EQ(splash.width, 410u);
  EXPECT_EQ(splash.height, 230u);
  EXPECT_TRUE(splash.visible);
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.always_on_top);
  // Scheme and host are the two halves of the configured page origin, split at "://".
  EXPECT_EQ(c.page_scheme(), "vantorel-app");
  EXPECT_EQ(c.page_host(), "localhost");
  // The page reads these with its build; each must be a non-empty text.
  for (const char* key : {"tagline", "firstRunUrl", "makerSlogan", "supportEmail", "blogUrl", "websiteUrl",
                          "legalName", "helpWebsiteUrl", "helpContactEmail"}) {
    bool found = false;
    // Once found is true it stays true. A key that is present with an empty value counts as
    // missing.
    for (const auto& [name, value] : c.page_settings) found = found || (name == key && !value.empty());
    EXPECT_TRUE(found) << key;
  }
}

TEST(AppConfig, MistakesAreRefusedWithTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"productName":"x","version":"1","identifier":"i","description":"d","pageOrigin":"a://b",)"
       R"("deepLinkScheme":"s","icon":"/i.png","windows":[],"grants":[],"colour":1})",
       "unknown field `colour` at line 1 column"},
      {R"({"productName":"x","productName":"y"})", "duplicate field `productName`"},
      {R"({"productName":"x","version":"1","identifier":"i","description":"d","pageOrigin":"a://b",)"
       R"("deepLinkScheme":"s","icon":"/i.png","windows":[{"label":"main"}],"grants":[]})",
       "missing field `page`"},
      {R"({"productName":"x","version":"1","identifier":"i","description":"d","pageOrigin":"localhost",)"
       R"("deepLinkScheme":"s","icon":"/i.png","windows":[],"grants":[]})",
       "invalid pageOrigin `localhost`, expected scheme://host"},
      {R"({"productName":"x","version":"1","identifier":"i","description":"d","pageOrigin":"a://b",)"
       R"("deepLinkScheme":"s","icon":"/i.png","windows":[],"grants":[],"page":{"tagline":7}})",
       "invalid type: integer `7`, expected a string"},
  };
  for (const auto& [text, expected] : cases) {
    auto c = parse_app_config(text);
    ASSERT_FALSE(c.ok()) << text;
    EXPECT_NE(c.error_text().find(expected), std::string::npos) << c.error_text();
  }
}

TEST(PageGrants, CheckWindowOriginAndOperation) {
  const AppConfiguration c = shipped();
  const std::string app = "vantorel-app://localhost/index.html";
  struct Case {
    const char* operation;
    const char* window;
    std::string url;
    const char* refusal;  // nullptr: allowed
  };
  // Each refused case breaks one condition only: an operation no grant names, a window outside the
  // grant, or a foreign origin. Scheme and host compare without letter case, and an address with
  // no path is accepted. The host must match as a whole, so "localhost.example.org" is refused
  // although it begins with "localhost", and so is the right host with a port added.
  const Case cases[] = {
      {"plugin:fs|read_file", "main", app, nullptr},
      {"plugin:dialog|open", "main", "VANTOREL-APP://LOCALHOST/index.html", nullptr},
      {"plugin:log|log", "splash", "vantorel-app://localhost/splash.html", nullptr},
      {"plugin:window|minimize", "main", "vantorel-app://localhost", nullptr},
      {"plugin:window|set_title", "main", app, "plugin:window|set_title not allowed: no grant names this operation"},
      {"plugin:window|show", "main", app, "plugin:window|show not allowed: no grant names this operation"},
      {"plugin:shell|execute", "main", app, "plugin:shell|execute not allowed: no grant names this operation"},
      {"plugin:fs|read_file", "splash", app, "plugin:fs|read_file not allowed on window `splash`"},
      {"plugin:fs|read_file", "other", app, "plugin:fs|read_file not allowed on window `other`"},
      {"plugin:fs|read_file", "main", "https://example.org/index.html",
       "plugin:fs|read_file not allowed for this page's origin"},
      {"plugin:fs|read_file", "main", "vantorel-app://localhost.example.org/",
       "plugin:fs|read_file not allowed for this page's origin"},
      {"plugin:fs|read_file", "main", "vantorel-app://localhost:8080/", "plugin:fs|read_file not allowed for this page's origin"},
      {"plugin:fs|read_file", "main", "file:///index.html", "plugin:fs|read_file not allowed for this page's origin"},
  };
  for (const auto& k : cases) {
    auto r = check_page_grant(c, k.operation, k.window, k.url);
    // Turning the result into text lets one comparison check both the decision and the exact
    // reason for it.
    const std::string got = r.ok() ? "allowed" : r.error_text();
    EXPECT_EQ(got, k.refusal ? k.refusal : "allowed") << k.operation << " " << k.window << " " << k.url;
  }
}

TEST(PageGrants, OpenerAllowsWebMailAndPhoneAddressesOnly) {
  const auto scope = operation_scope(shipped(), "plugin:opener|open_url");
  // An address has to match from its first character, so a leading space is refused, as is
  // "https:" without the slashes. For mail addresses the query is split first and the names are
  // decoded afterwards. That is why "%61ttach" is recognised as attach and refused, while the
  // encoded "&" and "=" inside the body value stay text and pass. Field names ignore letter case
  // ("CC"), empty fields are allowed, and an encoded "?" in the address part or a "#" in the query
  // is refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://www.example.org/help", true}, {"http://example.org", true},  {"mailto:support@example.org", true},
      {"tel:+4930123", true},                 {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"ftp://example.org/", false},          {"https:example.org", false},  {"vantorel-orrivel://auth", false},
      {" https://example.org", false},
      // Mail addresses with the fields a mail program fills in without asking only.
      {"mailto:a@example.org?subject=Hi&body=x%26attach%3Dy&CC=b@example.org&bcc=c@example.org", true},
      {"mailto:a@example.org?subject=Hi&attach=/etc/passwd", false},
      {"mailto:a@example.org?%61ttach=/etc/passwd", false},
      {"mailto:a@example.org?Attachment=file:///home/a/.ssh/id_rsa", false},
      {"mailto:a@example.org?to=eve@example.org", false},
      {"mailto:a@example.org%3Fattach=/etc/passwd", false},
      {"mailto:a@example.org?subject=Hi#&attach=/etc/passwd", false},
      {"mailto:a@example.org?subject=Hi&&", true},
  };
  for (const auto& [url, allowed] : cases) {
    auto r = check_url_scope(scope, url);
    EXPECT_EQ(r.ok(), allowed) << url;
    if (!allowed) {
      // The refusal repeats the address exactly as it was passed in, without decoding or trimming
      // it.
      EXPECT_EQ(r.error_text(), std::string("not allowed to open url ") + url);
    }
  }
  // Reading files is a granted operation, as the test above shows, but its grant carries no
  // address patterns. An empty scope therefore does not mean that the operation is refused.
  EXPECT_TRUE(operation_scope(shipped(), "plugin:fs|read_file").empty());
}

TEST(PageGrants, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"https://*", "https://a/b/c?d", true}, {"https://*", "https://", true}, {"https://*", "http://a", false},
      {"a*b*c", "aXbYc", true},               {"a*b*c", "aXbY", false},       {"a?c", "abc", true},
      {"a?c", "ac", false},                   {"*", "", true},                {"", "", true},
      {"", "x", false},                       {"*.svg", "/x/y.svg", true},    {"a**b", "ab", true},
  };
  for (const auto& k : cases) EXPECT_EQ(glob_match(k.pattern, k.text), k.match) << k.pattern << " ~ " << k.text;
}

}  // namespace
}  // namespace vo
