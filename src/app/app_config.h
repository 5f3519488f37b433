// The application configuration: identity, the two windows, the origin the
// pages are served from, the URL scheme of deep links, the default window
// icon and what the pages may ask of the page services. It is read once at
// start-up from the file the build embeds (config/app-config.json) and is
// read-only afterwards, so any thread may read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace vo {

// One window, created at start-up. Sizes are logical pixels; an absent
// limit means none.
struct WindowSettings {
  std::string label;
  std::string page;  // asset path, relative to the page origin
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> min_width;
  std::optional<std::uint32_t> min_height;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
};

// Permission of one page-service operation, addressed as
// "plugin:{service}|{operation}", for the pages of the named windows.
// `allow`, when not empty, is the operation's own allow list.
struct PageGrant {
  std::string operation;
  std::vector<std::string> windows;
  std::vector<std::string> allow;
};

// An allow list that applies to every operation of one service.
struct ServiceScope {
  std::string service;
  std::vector<std::string> allow;
};

// The names of the OAuth client settings (group "oauth").
inline constexpr std::array<std::string_view, 10> kOAuthSettingNames = {
    "oauthRedirectUrl", "googleClientId", "googleClientSecret", "microsoftClientId", "microsoftClientSecret",
    "microsoftTenantId", "zohoClientId",  "zohoClientSecret",   "yahooClientId",     "yahooClientSecret"};

// The names of the provider addresses of the page (group "providerUrls"):
// Yahoo's login server (authorization page, user information), Google's
// authorization server and API server (user information), the Microsoft
// identity platform (authorization page), Microsoft Graph ("/v1.0/me") and
// Zoho's accounts server, a template in which "{region}" stands for the
// region's domain ending.
inline constexpr std::array<std::string_view, 6> kProviderUrlNames = {
    "yahooLogin", "googleAccounts", "googleApi", "microsoftLogin", "graph", "zohoAccounts"};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  // Scheme and host the pages are served under, e.g. "vantorel-app://localhost".
  std::string page_origin;
  std::string deep_link_scheme;
  // Asset key of the default window icon (also the tray icon).
  std::string icon;
  std::vector<WindowSettings> windows;  // in creation order
  std::vector<PageGrant> grants;
  std::vector<ServiceScope> service_scopes;
  // The page's own settings (addresses and texts it shows), handed to the
  // page with its build; the host only checks that each is a text.
  std::vector<std::pair<std::string, std::string>> page_settings;
  // The OAuth client settings of the browser sign-in (group "oauth": the
  // redirect page's address, the providers' client ids and secrets, the
  // Microsoft directory id), by name, each a text that may be empty. The
  // build fills them in (see src/shell/CMakeLists.txt); the host hands them
  // to the main page (page_host_settings.h).
  std::vector<std::pair<std::string, std::string>> oauth_settings;
  // The provider addresses the page opens or requests itself (group
  // "providerUrls"), by name: base URLs without a trailing "/".
  std::vector<std::pair<std::string, std::string>> provider_urls;

  const WindowSettings* window(std::string_view label) const;
  const PageGrant* grant(std::string_view operation) const;
  const ServiceScope* service_scope(std::string_view service) const;

  // The scheme and the host of page_origin ("vantorel-app", "localhost").
  std::string page_scheme() const;
  std::string page_host() const;
  // The URL of a window's page: page_origin + "/" + page.
  std::string page_url(const WindowSettings& window) const;
};

// Reads the configuration file's text. Unknown keys are refused as well as
// missing ones, so a misspelt setting cannot pass unnoticed; errors carry
// the line and column.
Result<AppConfiguration> parse_app_config(std::string_view text);

}  // namespace vo
