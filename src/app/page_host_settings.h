// What the host hands the main page when it serves it: the OAuth client
// settings and the provider addresses of the configuration, each replaced
// by its environment variable when that is set and not empty, read once at
// start. Tests and deployments point the page's own requests at other
// servers this way, like the host's own endpoint settings
// (imap_service/net/http_endpoints.h), and the servers that both sides talk to
// share one variable:
//
//   yahooLogin      VANTOREL_YAHOO_LOGIN_URL      (also the host's token endpoint)
//   googleAccounts  VANTOREL_GOOGLE_AUTH_URL
//   googleApi       VANTOREL_GOOGLE_USERINFO_URL
//   microsoftLogin  VANTOREL_MS_LOGIN_URL         (also the host's token endpoint)
//   graph           VANTOREL_GRAPH_URL            (also the host's Graph reads)
//   zohoAccounts    VANTOREL_ZOHO_ACCOUNTS_URL    (also the host's token endpoint)
//   oauth settings  VANTOREL_ + the name in capitals with "_" between words
//                   (yahooClientId: VANTOREL_YAHOO_CLIENT_ID)
//
// The page gets them as a JSON data block in its document (a script element
// of type application/json that the page reads and never runs), and the
// document's Content-Security-Policy gets a `connect-src` that names
// exactly the origins of the addresses the page requests itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_config.h"

namespace vo {

struct PageHostSettings {
  std::vector<std::pair<std::string, std::string>> oauth;          // kOAuthSettingNames order
  std::vector<std::pair<std::string, std::string>> provider_urls;  // kProviderUrlNames order
};

// The element id of the data block.
inline constexpr std::string_view kHostSettingsElementId = "vantorel-host-settings";

// The variable that overrides an oauth setting or a provider address.
std::string oauth_setting_env_name(std::string_view name);
std::string provider_url_env_name(std::string_view name);

// The configuration's values with the environment's overrides; addresses
// lose a trailing "/".
PageHostSettings page_host_settings(const AppConfiguration& config);

// "scheme://host[:port]" of an address (scheme and host in lower case), or
// empty when it is not an absolute http or https address.
std::string address_origin(std::string_view address);

// The origins the page requests: Yahoo's login server, Google's API server
// and Microsoft Graph, without repeats; addresses without an origin are left
// out.
std::vector<std::string> page_connect_origins(const PageHostSettings& settings);

// The main page as served: the settings block before "</head>" (the start
// of the document when there is none), and the `connect-src` directive of
// its Content-Security-Policy meta tag set to page_connect_origins (added
// when the policy has none; a page without a policy is left without one).
std::string main_page_document(std::string_view html, const PageHostSettings& settings);

}  // namespace vo
