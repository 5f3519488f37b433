/*
 * Turns a job's filter settings into a list of search keys that must all match. check_date_range
 * is meant to run before the job starts; build_search_criteria then makes the list, and a delta
 * run appends its own limit to it. The check and the build read dates with the same parse_day, so
 * a bound that is accepted is also the one searched for.
 */
#include "transfer/search_criteria.h"

#include <optional>

namespace vo {
namespace {

using namespace std::chrono;

std::string trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

bool digits(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects text that digits() has accepted; with at most four digits the value cannot overflow.
unsigned number(std::string_view s) {
  unsigned v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// "%Y-%m-%d": a four-digit year, then month and day of one or two digits.
std::optional<year_month_day> parse_day(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  auto first = t.find('-');
  // Without a first dash the npos is passed on, as first + 1 would wrap to 0.
  auto second = first == std::string_view::npos ? first : t.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto y = t.substr(0, first), m = t.substr(first + 1, second - first - 1), d = t.substr(second + 1);
  if (!digits(y, 4, 4) || !digits(m, 1, 2) || !digits(d, 1, 2)) return std::nullopt;
  year_month_day day{year{static_cast<int>(number(y))}, month{number(m)}, std::chrono::day{number(d)}};
  // Refuses days that do not exist, such as 2023-02-29.
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace

SearchCriteria build_search_criteria(const FilterSettings& o) {
  SearchCriteria c;
  c.keys.push_back({SearchKey::Kind::All, {}, {}});
  if (o.is_date_filter_enabled) {
    if (auto from = parse_day(o.date_from)) c.keys.push_back({SearchKey::Kind::Since, *from, {}});
    if (auto to = parse_day(o.date_to)) c.keys.push_back({SearchKey::Kind::Before, *to, {}});
  }
  for (auto [kind, value] : {std::pair{SearchKey::Kind::From, &o.search_from}, {SearchKey::Kind::To, &o.search_to},
                             {SearchKey::Kind::Subject, &o.search_subject}}) {
    std::string t = trim(*value);
    if (!t.empty()) c.keys.push_back({kind, {}, t});
  }
  return c;
}

Result<void> check_date_range(const FilterSettings& o) {
  if (!o.is_date_filter_enabled) return success();
  for (auto [name, value] : {std::pair{"dateFrom", &o.date_from}, {"dateTo", &o.date_to}}) {
    if (!*value || (*value)->empty() || parse_day(*value)) continue;
    return Error(std::string("The date '") + **value + "' (" + name + ") is not a valid date; dates are written YYYY-MM-DD.");
  }
  return success();
}

void add_delta_since(SearchCriteria& criteria, SyncInstant last_sync) {
  // Cuts to the day before stepping back: a sync at 00:30 on 2024-03-01 gives 2024-02-29. A SINCE
  // from the date filter stays in the list, so the later of the two days decides.
  year_month_day day{floor<days>(last_sync) - days{1}};
  criteria.keys.push_back({SearchKey::Kind::Since, day, {}});
}

void add_uid_above(SearchCriteria& criteria, std::uint32_t uid) {
  criteria.keys.push_back({SearchKey::Kind::UidAbove, {}, {}, uid});
}

}  // namespace vo
