/*
 * Merges configured OAuth settings and provider addresses with environment overrides and writes
 * the result into the HTML of the main page. page_host_settings gathers the values into a plain
 * struct; main_page_document then uses them twice, first to rewrite the connect-src part of the
 * page's policy and then to insert them as JSON. address_origin serves the policy side, turning an
 * address into the bare origin a policy can name and yielding nothing for one it cannot reduce. No
 * state is kept between calls, so the same HTML and settings give the same document.
 */
#include "app/page_host_settings.h"

#include <algorithm>
#include <cctype>

#include "common/json_text.h"
#include "common/settings_env.h"

namespace vo {
namespace {

// Each name in kProviderUrlNames needs a row here; without one, provider_url_env_name returns an
// empty string and the override is looked up under no name.
constexpr std::pair<std::string_view, const char*> kProviderUrlEnv[] = {
    {"yahooLogin", "VANTOREL_YAHOO_LOGIN_URL"},   {"googleAccounts", "VANTOREL_GOOGLE_AUTH_URL"},
    {"googleApi", "VANTOREL_GOOGLE_USERINFO_URL"}, {"microsoftLogin", "VANTOREL_MS_LOGIN_URL"},
    {"graph", "VANTOREL_GRAPH_URL"},              {"zohoAccounts", "VANTOREL_ZOHO_ACCOUNTS_URL"},
};

std::string configured(const std::vector<std::pair<std::string, std::string>>& values, std::string_view name) {
  for (const auto& [key, value] : values)
    if (key == name) return value;
  return {};
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// JSON text that cannot end the script element it sits in.
std::string script_safe(std::string json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

// Brackets and colon allow IPv6 hosts and ports. A space, quote or semicolon is refused, as it
// would split the directive or end the attribute that the origin is written into.
bool is_origin_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
}

// The policy with its connect-src directive replaced (or added).
std::string with_connect_src(std::string_view policy, const std::string& directive) {
  // With the directive "connect-src 'none'", the policy "img-src x;connect-src a; connect-src b;"
  // becomes "img-src x; connect-src 'none'": the first match is replaced in place, repeats and
  // blank parts are dropped.
  std::vector<std::string> parts;
  bool replaced = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string part(policy.substr(start, end - start));
    const auto first = part.find_first_not_of(" \t");
    if (first != std::string::npos) {
      part = part.substr(first, part.find_last_not_of(" \t") - first + 1);
      const std::string name = lower(part.substr(0, part.find_first_of(" \t")));
      if (name == "connect-src") {
        if (replaced) {
          start = end + 1;
          continue;
        }
        part = directive;
        replaced = true;
      }
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (!replaced) parts.push_back(directive);
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

}  // namespace

std::string oauth_setting_env_name(std::string_view name) {
  std::string out = "VANTOREL_";
  for (char c : name) {
    // Each capital gets its own underscore, so an abbreviation is split: "appID" gives
    // VANTOREL_APP_I_D.
    if (std::isupper(static_cast<unsigned char>(c))) out += '_';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string provider_url_env_name(std::string_view name) {
  for (const auto& [key, env] : kProviderUrlEnv)
    if (key == name) return env;
  return {};
}

PageHostSettings page_host_settings(const AppConfiguration& config) {
  PageHostSettings out;
  for (auto name : kOAuthSettingNames) {
    out.oauth.emplace_back(name, env_setting(oauth_setting_env_name(name).c_str(), configured(config.oauth_settings, name)));
  }
  for (auto name : kProviderUrlNames) {
    std::string value = env_setting(provider_url_env_name(name).c_str(), configured(config.provider_urls, name));
    while (!value.empty() && value.back() == '/') value.pop_back();
    out.provider_urls.emplace_back(name, value);
  }
  return out;
}

std::string address_origin(std::string_view address) {
  const auto sep = address.find("://");
  if (sep == std::string_view::npos) return {};
  const std::string scheme = lower(std::string(address.substr(0, sep)));
  if (scheme != "http" && scheme != "https") return {};
  std::string_view authority = address.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information is refused rather than stripped, so such an address yields no origin at all.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  for (char c : authority)
    if (!is_origin_char(c)) return {};
  return scheme + "://" + lower(std::string(authority));
}

std::vector<std::string> page_connect_origins(const PageHostSettings& settings) {
  std::vector<std::string> out;
  for (auto name : {"yahooLogin", "googleApi", "graph"}) {
    std::string origin = address_origin(configured(settings.provider_urls, name));
    if (!origin.empty() && std::find(out.begin(), out.end(), origin) == out.end()) out.push_back(std::move(origin));
  }
  return out;
}

std::string main_page_document(std::string_view html, const PageHostSettings& settings) {
  std::string doc(html);

  static constexpr std::string_view kPolicyTag = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  // Lowering works byte by byte and keeps the length, so a position found here is valid in doc
  // too.
  const std::string lowered = lower(doc);
  if (auto at = lowered.find(lower(std::string(kPolicyTag))); at != std::string::npos) {
    const std::size_t from = at + kPolicyTag.size();
    const std::size_t to = doc.find('"', from);
    if (to != std::string::npos) {
      std::string directive = "connect-src";
      const auto origins = page_connect_origins(settings);
      // With no usable origin the policy forbids the page's requests instead of leaving them open.
      if (origins.empty()) directive += " 'none'";
      for (const auto& origin : origins) directive += " " + origin;
      doc.replace(from, to - from, with_connect_src(std::string_view(doc).substr(from, to - from), directive));
    }
  }

  ojson block = {{"oauth", ojson::object()}, {"providerUrls", ojson::object()}};
  for (const auto& [name, value] : settings.oauth) block["oauth"][name] = value;
  for (const auto& [name, value] : settings.provider_urls) block["providerUrls"][name] = value;
  const std::string element = "<script type=\"application/json\" id=\"" + std::string(kHostSettingsElementId) +
                              "\">" + script_safe(json_text(block)) + "</script>";
  // Searched in the current doc, because replacing the policy may have moved the end of the head.
  const auto head_end = lower(doc).find("</head>");
  doc.insert(head_end == std::string::npos ? 0 : head_end, element + "\n");
  return doc;
}

}  // namespace vo
