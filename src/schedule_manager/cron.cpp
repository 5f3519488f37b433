#include "schedule_manager/cron.h"

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

namespace vo {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::local_days;
using std::chrono::local_seconds;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_seconds;

constexpr std::string_view kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::string_view kDayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

struct FieldSpec {
  int lo;
  int hi;
  const std::string_view* names = nullptr;  // names[i] stands for names_base + i
  int name_count = 0;
  int names_base = 0;
};

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto pos = text.find(sep, start);
    out.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

std::optional<int> parse_number(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<int> parse_value(std::string_view s, const FieldSpec& f) {
  if (auto n = parse_number(s)) {
    if (*n < f.lo || *n > f.hi) return std::nullopt;
    return n;
  }
  if (s.size() != 3) return std::nullopt;
  std::string upper;
  for (char c : s) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int i = 0; i < f.name_count; ++i)
    if (f.names[i] == upper) return f.names_base + i;
  return std::nullopt;
}

// The values of one field, or nullopt when it does not parse.
std::optional<std::vector<bool>> parse_field(std::string_view text, const FieldSpec& f) {
  std::vector<bool> set(static_cast<std::size_t>(f.hi + 1), false);
  for (auto item : split(text, ',')) {
    auto parts = split(item, '/');
    if (parts.size() > 2) return std::nullopt;
    int step = 1;
    if (parts.size() == 2) {
      auto s = parse_number(parts[1]);
      if (!s || *s == 0) return std::nullopt;
      step = *s;
    }
    std::string_view base = parts[0];
    int first = f.lo;
    int last = f.hi;
    if (base != "*") {
      auto range = split(base, '-');
      if (range.size() > 2) return std::nullopt;
      auto a = parse_value(range[0], f);
      if (!a) return std::nullopt;
      first = *a;
      last = parts.size() == 2 ? f.hi : first;
      if (range.size() == 2) {
        auto b = parse_value(range[1], f);
        if (!b || *b < first) return std::nullopt;
        last = *b;
      }
    }
    for (int v = first; v <= last; v += step) set[static_cast<std::size_t>(v)] = true;
  }
  return set;
}

template <std::size_t N>
void copy_into(std::bitset<N>& bits, const std::vector<bool>& values, int offset = 0) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i]) bits.set(i - static_cast<std::size_t>(offset));
}

// The zone's offset from UTC at `t`.
seconds utc_offset(sys_seconds t) {
  std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  return seconds(tm.tm_gmtoff);
}

local_seconds to_local(sys_seconds t, seconds offset) { return local_seconds(t.time_since_epoch() + offset); }
sys_seconds to_sys(local_seconds t, seconds offset) { return sys_seconds(t.time_since_epoch() - offset); }

// The first instant in (a, b] whose offset differs from `offset`, the offset
// at a. Offsets are probed a day apart (zones never change twice within a
// day), then the change is found to the second.
std::optional<sys_seconds> first_change(sys_seconds a, sys_seconds b, seconds offset) {
  sys_seconds lo = a;
  for (;;) {
    sys_seconds hi = lo + days(1) < b ? lo + days(1) : b;
    if (utc_offset(hi) != offset) {
      while (hi - lo > seconds(1)) {
        sys_seconds mid = lo + (hi - lo) / 2;
        if (utc_offset(mid) == offset)
          lo = mid;
        else
          hi = mid;
      }
      return hi;
    }
    if (hi >= b) return std::nullopt;
    lo = hi;
  }
}

template <std::size_t N>
std::optional<int> next_set(const std::bitset<N>& bits, int from) {
  for (std::size_t i = static_cast<std::size_t>(from); i < N; ++i)
    if (bits.test(i)) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace

Result<CronSchedule> CronSchedule::parse(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  if (fields.size() != 6 && fields.size() != 7) return Error(kParseScheduleError);

  const FieldSpec specs[7] = {
      {0, 59},
      {0, 59},
      {0, 23},
      {1, 31},
      {1, 12, kMonthNames, 12, 1},
      {0, 7, kDayNames, 7, 0},
      {kMinYear, kMaxYear},
  };
  std::vector<std::vector<bool>> values;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    auto v = parse_field(fields[f], specs[f]);
    if (!v) return Error(kParseScheduleError);
    values.push_back(std::move(*v));
  }

  CronSchedule s;
  copy_into(s.seconds_, values[0]);
  copy_into(s.minutes_, values[1]);
  copy_into(s.hours_, values[2]);
  copy_into(s.days_of_month_, values[3]);
  copy_into(s.months_, values[4]);
  if (values[5][7]) values[5][0] = true;  // 7 is Sunday as well
  values[5].resize(7);
  copy_into(s.days_of_week_, values[5]);
  if (fields.size() == 7) {
    values[6].erase(values[6].begin(), values[6].begin() + kMinYear);
    copy_into(s.years_, values[6]);
  } else {
    s.years_.set();
  }
  s.hour_star_ = fields[2].front() == '*';
  s.day_of_month_star_ = fields[3].front() == '*';
  s.day_of_week_star_ = fields[5].front() == '*';
  return s;
}

bool CronSchedule::day_matches(const std::chrono::year_month_day& ymd) const {
  bool dom = days_of_month_.test(static_cast<unsigned>(ymd.day()));
  bool dow = days_of_week_.test(std::chrono::weekday(local_days(ymd)).c_encoding());
  if (day_of_month_star_ || day_of_week_star_) return dom && dow;
  return dom || dow;
}

std::optional<local_seconds> CronSchedule::next_match(local_seconds c) const {
  using std::chrono::year;
  // Each pass either answers or moves c to the start of the next candidate
  // year, month, day, hour, minute or second; days that never match (30
  // February) are walked through day by day until the years run out.
  for (;;) {
    local_days day = std::chrono::floor<days>(c);
    std::chrono::year_month_day ymd(day);
    int y = static_cast<int>(ymd.year());
    if (y < kMinYear) {
      c = local_days(year(kMinYear) / 1 / 1);
      continue;
    }
    if (y > kMaxYear) return std::nullopt;
    if (!years_.test(static_cast<std::size_t>(y - kMinYear))) {
      auto next = next_set(years_, y - kMinYear + 1);
      if (!next) return std::nullopt;
      c = local_days(year(*next + kMinYear) / 1 / 1);
      continue;
    }
    unsigned month = static_cast<unsigned>(ymd.month());
    if (!months_.test(month)) {
      auto next = next_set(months_, static_cast<int>(month) + 1);
      c = next ? local_days(ymd.year() / std::chrono::month(static_cast<unsigned>(*next)) / 1)
               : local_days((ymd.year() + std::chrono::years(1)) / 1 / 1);
      continue;
    }
    if (!day_matches(ymd)) {
      c = day + days(1);
      continue;
    }
    auto secs = (c - day).count();
    int h = static_cast<int>(secs / 3600);
    int m = static_cast<int>(secs / 60 % 60);
    int s = static_cast<int>(secs % 60);
    if (!hours_.test(static_cast<std::size_t>(h))) {
      auto next = next_set(hours_, h + 1);
      c = next ? day + hours(*next) : day + days(1);
      continue;
    }
    if (!minutes_.test(static_cast<std::size_t>(m))) {
      auto next = next_set(minutes_, m + 1);
      c = next ? day + hours(h) + minutes(*next) : day + hours(h + 1);
      continue;
    }
    if (!seconds_.test(static_cast<std::size_t>(s))) {
      auto next = next_set(seconds_, s + 1);
      c = next ? day + hours(h) + minutes(m) + seconds(*next) : day + hours(h) + minutes(m + 1);
      continue;
    }
    return c;
  }
}

std::optional<sys_seconds> CronSchedule::next_after(sys_seconds after) const {
  // The timeline after `after` is walked in stretches of one UTC offset. In
  // each stretch wall-clock time runs evenly, so the first matching
  // wall-clock time is the first firing, unless the stretch ends (the
  // offset changes) before it.
  sys_seconds from = after + seconds(1);  // first instant still to consider
  seconds offset = utc_offset(from);

  // While `from` is in the second pass of a fall-back change, the
  // wall-clock times before `repeated_end` were already lived through once;
  // fixed-hour expressions fire in the first pass only.
  local_seconds repeated_end = local_seconds::min();
  if (seconds before = utc_offset(from - hours(3)); before > offset) {
    if (auto change = first_change(from - hours(3), from, before)) repeated_end = to_local(*change, before);
  }

  for (int stretch = 0; stretch < 1000; ++stretch) {
    local_seconds start = to_local(from, offset);
    if (!hour_star_ && start < repeated_end) start = repeated_end;
    auto match = next_match(start);
    if (!match) return std::nullopt;
    sys_seconds candidate = to_sys(*match, offset);
    if (candidate == from) return candidate;
    auto change = first_change(from, candidate, offset);
    if (!change) return candidate;
    seconds next_offset = utc_offset(*change);
    if (next_offset > offset) {
      // Spring forward: the wall-clock times [change+offset, change+next)
      // never happen. The match is at or after the first of them.
      if (!hour_star_ && *match < to_local(*change, next_offset)) return *change;
      repeated_end = local_seconds::min();
    } else {
      repeated_end = to_local(*change, offset);
    }
    from = *change;
    offset = next_offset;
  }
  return std::nullopt;
}

}  // namespace vo
