/*
 * Resolves the base address of each remote service from an environment variable or a built-in
 * default. The plain getters go through base_setting(), which trims the end so that callers can
 * append paths beginning with a slash. The Zoho getters go through zoho_url(), which checks the
 * region before it fills in the template, and so can return an error.
 */
#include "imap_service/net/http_endpoints.h"

#include <array>

#include "common/settings_env.h"

namespace vo {
namespace {

std::string base_setting(const char* name, const char* fallback) {
  std::string value = env_setting(name, fallback);
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

Result<std::string> zoho_url(const char* name, const char* fallback, std::string_view region) {
  // This check must stay ahead of the substitution, since the region becomes part of the host
  // name.
  if (!is_known_zoho_region(region)) return Error("Unknown Zoho region: " + std::string(region));
  std::string base = base_setting(name, fallback);
  static constexpr std::string_view kSlot = "{region}";
  auto at = base.find(kSlot);
  if (at == std::string::npos) return base + std::string(region);
  return base.replace(at, kSlot.size(), region);
}

}  // namespace

std::string ms_login_url() { return base_setting("VANTOREL_MS_LOGIN_URL", "https://login.microsoftonline.com"); }
std::string graph_url() { return base_setting("VANTOREL_GRAPH_URL", "https://graph.microsoft.com"); }
std::string google_token_url() { return base_setting("VANTOREL_GOOGLE_TOKEN_URL", "https://oauth2.googleapis.com"); }
std::string yahoo_login_url() { return base_setting("VANTOREL_YAHOO_LOGIN_URL", "https://api.login.yahoo.com"); }
std::string google_calendar_url() {
  return base_setting("VANTOREL_GOOGLE_CALENDAR_URL", "https://www.googleapis.com");
}
std::string google_tasks_url() { return base_setting("VANTOREL_GOOGLE_TASKS_URL", "https://tasks.googleapis.com"); }
std::string google_people_url() {
  return base_setting("VANTOREL_GOOGLE_PEOPLE_URL", "https://people.googleapis.com");
}
std::string product_page_url() {
  // Read without base_setting(): this is a whole page address with nothing appended, so its ending
  // is left alone.
  return env_setting("VANTOREL_PRODUCT_PAGE_URL", "https://www.vantorel.com/orrivel.html");
}

Result<std::string> zoho_accounts_url(std::string_view region) {
  return zoho_url("VANTOREL_ZOHO_ACCOUNTS_URL", "https://accounts.zoho.{region}", region);
}
Result<std::string> zoho_calendar_url(std::string_view region) {
  return zoho_url("VANTOREL_ZOHO_CALENDAR_URL", "https://calendar.zoho.{region}", region);
}
Result<std::string> zoho_contacts_url(std::string_view region) {
  return zoho_url("VANTOREL_ZOHO_CONTACTS_URL", "https://contacts.zoho.{region}", region);
}

// The match is exact and case-sensitive: "COM", ".eu" and an empty region are all refused.
bool is_known_zoho_region(std::string_view region) {
  static constexpr std::array<std::string_view, 6> kRegions = {"com", "in", "eu", "com.cn", "com.au", "jp"};
  for (auto known : kRegions)
    if (region == known) return true;
  return false;
}

}  // namespace vo
