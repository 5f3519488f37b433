// The check every page-service call passes before it runs: the operation
// must have a grant, the calling window must be one of the grant's
// windows, and the calling page must be one of the application's own
// pages. Scopes narrow an operation's argument further: URL allow lists
// (an operation's own or its service's) and, for file access, the paths
// the user picked in a dialog during this run.
//
// The application's own commands are not page-service operations and
// never come here.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.h"
#include "common/result.h"

namespace vo {

// Steps 1 to 3 of the check. `operation` is "plugin:{service}|{op}";
// `page_url` the URL of the calling page. The error is the refusal text.
Result<void> check_page_grant(const AppConfiguration& config, std::string_view operation, const std::string& window,
                              std::string_view page_url);

// True when the URL is one of the application's own pages: same scheme and
// host as the configuration's page origin.
bool is_app_page(const AppConfiguration& config, std::string_view url);

// The allow list that applies to an operation's argument: the grant's own,
// else its service's; empty when none applies.
std::vector<std::string> operation_scope(const AppConfiguration& config, std::string_view operation);

// Glob match of a whole text: "*" any run of characters (a "/" included),
// "?" one character, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

// Step 4 for URL scopes: the URL must match an entry of the allow list; a
// mailto address may carry no fields but subject, body, cc and bcc.
Result<void> check_url_scope(const std::vector<std::string>& allow, const std::string& url);

// Paths the user picked in an open or save dialog since the start; the only
// paths the page may read or write. Thread-safe.
class PickedPaths {
 public:
  void add(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;
  // Refusal text unless the path was picked.
  Result<void> check(const std::string& path) const;

 private:
  static std::filesystem::path normal(const std::filesystem::path& path);

  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

}  // namespace vo
