// Cron expressions of the stored jobs, evaluated on the local wall clock.
//
// Syntax: fields separated by blanks, seconds first:
//   second minute hour day-of-month month day-of-week [year]
// A field is a comma list of items; an item is "*", a value or a range
// "a-b", each optionally followed by "/step" ("a/step" runs from a to the
// end of the field). Months also take JAN..DEC and days of week SUN..SAT
// (any case). Day of week counts 0 = Sunday ... 6 = Saturday; 7 is Sunday
// too. Years run 1970-2099. Anything else (five fields, "?", "L", a
// descending range, a value out of range) does not parse.
//
// Day of month with day of week: when both are restricted (neither field
// starts with "*"), a day matches if either matches, as crontab(5) has it;
// otherwise both must match.
//
// The page writes the hour and minute the user picked and calls them the
// user's clock, so expressions name local wall-clock times (TZ / the
// system zone), and daylight-saving changes are handled the way cron
// daemons do:
//  - Spring forward (a wall-clock hour is skipped): an expression with fixed
//    hours whose time falls into the skipped hour fires once, at the moment
//    the clock jumps (02:30 in Berlin fires at 03:00 CEST), so a daily job
//    is not lost that day. With a wildcard hour ("*", "*/2") the skipped
//    times are simply gone.
//  - Fall back (a wall-clock hour is repeated): an expression with fixed
//    hours fires in the first pass only, so a daily job runs once; with a
//    wildcard hour it fires in both passes, as real time keeps running.
#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace vo {

inline constexpr const char* kParseScheduleError = "ParseSchedule";

class CronSchedule {
 public:
  // The error's text is "ParseSchedule".
  static Result<CronSchedule> parse(std::string_view text);

  // The first firing instant strictly after `after`, in the process's local
  // time zone; nullopt when the expression never fires again (its years
  // are over, or it names a day that does not exist such as 30 February).
  std::optional<std::chrono::sys_seconds> next_after(std::chrono::sys_seconds after) const;

  // The first wall-clock time at or after `from` that the fields match,
  // ignoring time zones.
  std::optional<std::chrono::local_seconds> next_match(std::chrono::local_seconds from) const;

 private:
  static constexpr int kMinYear = 1970;
  static constexpr int kMaxYear = 2099;

  bool day_matches(const std::chrono::year_month_day& ymd) const;

  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_of_month_;  // 1-31
  std::bitset<13> months_;         // 1-12
  std::bitset<7> days_of_week_;    // 0 = Sunday
  std::bitset<kMaxYear - kMinYear + 1> years_;
  bool day_of_month_star_ = true;
  bool day_of_week_star_ = true;
  bool hour_star_ = true;
};

}  // namespace vo
