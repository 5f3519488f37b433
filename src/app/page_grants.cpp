#include "app/page_grants.h"

#include "app/assets.h"

#include <system_error>

namespace vo {
namespace {

std::string_view service_of(std::string_view operation) {
  constexpr std::string_view kPrefix = "plugin:";
  if (operation.substr(0, kPrefix.size()) != kPrefix) return {};
  operation.remove_prefix(kPrefix.size());
  return operation.substr(0, operation.find('|'));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_app_page(const AppConfiguration& config, std::string_view url) {
  // Scheme and host compare without letter case, as URLs do; nothing but a
  // path may follow the host (no port, no user information).
  const std::string origin = lower(config.page_origin);
  if (url.size() < origin.size()) return false;
  if (lower(url.substr(0, origin.size())) != origin) return false;
  return url.size() == origin.size() || url[origin.size()] == '/';
}

Result<void> check_page_grant(const AppConfiguration& config, std::string_view operation, const std::string& window,
                              std::string_view page_url) {
  const std::string op(operation);
  const PageGrant* grant = config.grant(operation);
  if (grant == nullptr) return Error(op + " not allowed: no grant names this operation");
  bool window_ok = false;
  for (const auto& w : grant->windows) window_ok = window_ok || w == window;
  if (!window_ok) return Error(op + " not allowed on window `" + window + "`");
  if (!is_app_page(config, page_url)) return Error(op + " not allowed for this page's origin");
  return success();
}

std::vector<std::string> operation_scope(const AppConfiguration& config, std::string_view operation) {
  if (const PageGrant* g = config.grant(operation); g != nullptr && !g->allow.empty()) return g->allow;
  if (const ServiceScope* s = config.service_scope(service_of(operation))) return s->allow;
  return {};
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// A mail address with fields a mail program fills in without asking only:
// subject, body, cc and bcc. Others (attach=, attachment=, to= ...) could
// make it attach a local file or change the recipients behind the user's
// back; an escaped "?", "&" or "#" in the address would start fields once
// decoded.
bool plain_mailto(std::string_view url) {
  url.remove_prefix(std::string_view("mailto:").size());
  if (url.find('#') != std::string_view::npos) return false;
  const auto query = url.find('?');
  if (percent_decode(url.substr(0, query)).find_first_of("?&#") != std::string::npos) return false;
  if (query == std::string_view::npos) return true;
  std::string_view fields = url.substr(query + 1);
  while (!fields.empty()) {
    const auto end = fields.find('&');
    const std::string_view field = fields.substr(0, end);
    const std::string name = lower(percent_decode(field.substr(0, field.find('='))));
    if (!field.empty() && name != "subject" && name != "body" && name != "cc" && name != "bcc") return false;
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
  }
  return true;
}

}  // namespace

Result<void> check_url_scope(const std::vector<std::string>& allow, const std::string& url) {
  if (lower(url.substr(0, 7)) == "mailto:" && !plain_mailto(url)) return Error("not allowed to open url " + url);
  for (const auto& pattern : allow)
    if (glob_match(pattern, url)) return success();
  return Error("not allowed to open url " + url);
}

std::filesystem::path PickedPaths::normal(const std::filesystem::path& path) {
  // Resolves "..", "." and symbolic links of the existing part, so that a
  // spelling of another path cannot pass as a picked one.
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return path.lexically_normal();
  auto canon = std::filesystem::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : canon;
}

void PickedPaths::add(const std::filesystem::path& path) {
  auto n = normal(path);
  std::lock_guard lock(mutex_);
  paths_.insert(std::move(n));
}

bool PickedPaths::contains(const std::filesystem::path& path) const {
  if (path.empty()) return false;
  auto n = normal(path);
  std::lock_guard lock(mutex_);
  return paths_.count(n) != 0;
}

Result<void> PickedPaths::check(const std::string& path) const {
  if (contains(path)) return success();
  return Error("forbidden path: " + path + " (only files picked in a dialog can be read or written)");
}

}  // namespace vo
