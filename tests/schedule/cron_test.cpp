/*
 * Checks cron schedules in three ways: the next firing after a given instant, the texts the parser
 * accepts or refuses, and a live scheduler on a clock the test sets. The next-firing tables go
 * through check_table, which parses, searches and renders each row under one time zone. The
 * scheduler test keeps a time and a counter under one mutex, moves the time, wakes the scheduler
 * and waits for the counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "schedule_fixtures.h"
#include "schedule_manager/cron.h"
#include "schedule_manager/cron_scheduler.h"

namespace vo::test {
namespace {

// Instants carry their UTC offset, which is what tells the two passes of a repeated hour apart: on
// 25 October 02:30:00 +0200 comes one hour before 02:30:00 +0100.
struct NextCase {
  const char* expression;
  const char* after;
  const char* expected;  // "never" when it fires no more
};

void check_table(const char* zone, const std::vector<NextCase>& cases) {
  ScopedTimeZone tz(zone);
  for (const auto& c : cases) {
    auto schedule = CronSchedule::parse(c.expression);
    // ASSERT_TRUE leaves only this helper, so an expression that fails to parse skips the
    // remaining rows while the calling test carries on.
    ASSERT_TRUE(schedule.ok()) << c.expression;
    // The search excludes the start itself: from Monday 9 March 23:30:00 exactly, a Monday 23:30
    // schedule answers 16 March.
    auto next = schedule->next_after(instant(c.after));
    EXPECT_EQ(next ? local_text(*next) : "never", c.expected) << zone << " '" << c.expression << "' after " << c.after;
  }
}

TEST(CronNext, EuropeBerlin) {
  check_table("Europe/Berlin",
              {
                  // The page's presets.
                  {"0 0 9 * * 0", "2026-03-04 10:00:00 +0100", "2026-03-08 09:00:00 +0100"},
                  {"0 30 23 * * 1", "2026-03-05 12:00:00 +0100", "2026-03-09 23:30:00 +0100"},
                  {"0 30 23 * * 1", "2026-03-09 23:30:00 +0100", "2026-03-16 23:30:00 +0100"},
                  {"0 0 0 * * *", "2026-03-05 00:00:00 +0100", "2026-03-06 00:00:00 +0100"},
                  {"0 0 12 1 * *", "2026-01-31 13:00:00 +0100", "2026-02-01 12:00:00 +0100"},
                  {"0 0 12 1 * *", "2026-12-01 12:00:00 +0100", "2027-01-01 12:00:00 +0100"},
                  // Lists, ranges, steps, names; 7 is Sunday.
                  {"*/15 0 10-12 * JAN-MAR MON,fri", "2026-03-05 12:00:00 +0100", "2026-03-06 10:00:00 +0100"},
                  {"*/15 0 10-12 * JAN-MAR MON,fri", "2026-03-06 10:00:00 +0100", "2026-03-06 10:00:15 +0100"},
                  {"0 0 8 * * 7", "2026-03-04 00:00:00 +0100", "2026-03-08 08:00:00 +0100"},
                  {"0 5/20 * * * *", "2026-03-04 10:46:00 +0100", "2026-03-04 11:05:00 +0100"},
                  // Day of month and day of week: either when both are set,
                  // both when one starts with "*".
                  {"0 0 8 13 * 5", "2026-03-01 00:00:00 +0100", "2026-03-06 08:00:00 +0100"},
                  {"0 0 8 */13 * 5", "2026-03-01 00:00:00 +0100", "2026-03-27 08:00:00 +0100"},
                  // Years; days that do not exist.
                  {"0 0 0 1 1 * 2030", "2026-03-01 00:00:00 +0100", "2030-01-01 00:00:00 +0100"},
                  {"0 0 0 1 1 * 2020", "2026-03-01 00:00:00 +0100", "never"},
                  {"0 0 0 30 2 *", "2026-03-01 00:00:00 +0100", "never"},
                  {"0 0 12 29 2 *", "2026-03-01 00:00:00 +0100", "2028-02-29 12:00:00 +0100"},
                  // Spring forward, 29 March 2026: 02:00 CET becomes 03:00 CEST.
                  {"0 30 2 * * *", "2026-03-28 03:00:00 +0100", "2026-03-29 03:00:00 +0200"},
                  {"0 30 2 * * *", "2026-03-29 03:00:00 +0200", "2026-03-30 02:30:00 +0200"},
                  {"0 30 * * * *", "2026-03-29 01:45:00 +0100", "2026-03-29 03:30:00 +0200"},
                  {"* * * * * *", "2026-03-29 01:59:59 +0100", "2026-03-29 03:00:00 +0200"},
                  {"0 0 9 * * *", "2026-03-28 09:00:00 +0100", "2026-03-29 09:00:00 +0200"},
                  // Fall back, 25 October 2026: 03:00 CEST becomes 02:00 CET.
                  {"0 30 2 * * *", "2026-10-25 00:00:00 +0200", "2026-10-25 02:30:00 +0200"},
                  {"0 30 2 * * *", "2026-10-25 02:30:00 +0200", "2026-10-26 02:30:00 +0100"},
                  {"0 30 2 * * *", "2026-10-25 02:10:00 +0100", "2026-10-26 02:30:00 +0100"},
                  {"0 30 * * * *", "2026-10-25 02:30:00 +0200", "2026-10-25 02:30:00 +0100"},
                  {"0 0 9 * * *", "2026-10-24 09:00:00 +0200", "2026-10-25 09:00:00 +0100"},
              });
}

TEST(CronNext, AmericaNewYork) {
  check_table("America/New_York",
              {
                  {"0 30 23 * * 1", "2026-03-05 12:00:00 -0500", "2026-03-09 23:30:00 -0400"},
                  {"0 0 9 * * 0", "2026-03-01 09:00:00 -0500", "2026-03-08 09:00:00 -0400"},
                  // Spring forward, 8 March 2026: 02:00 EST becomes 03:00 EDT.
                  {"0 30 2 * * *", "2026-03-07 12:00:00 -0500", "2026-03-08 03:00:00 -0400"},
                  {"0 15 */1 * * *", "2026-03-08 01:20:00 -0500", "2026-03-08 03:15:00 -0400"},
                  // Fall back, 1 November 2026: 02:00 EDT becomes 01:00 EST.
                  {"0 30 1 * * *", "2026-11-01 00:00:00 -0400", "2026-11-01 01:30:00 -0400"},
                  {"0 30 1 * * *", "2026-11-01 01:30:00 -0400", "2026-11-02 01:30:00 -0500"},
                  {"0 */30 * * * *", "2026-11-01 01:30:00 -0400", "2026-11-01 01:00:00 -0500"},
                  {"0 0 0 1 * *", "2026-10-31 12:00:00 -0400", "2026-11-01 00:00:00 -0400"},
              });
}

// Bounds are tried just outside the range: second 60, hour 24, days 0 and 32, weekday 8, years
// 1969 and 2100. The error text is the same for each row, so it does not tell which field was
// wrong.
TEST(CronParse, RefusesWhatIsNotASixOrSevenFieldExpression) {
  const char* bad[] = {"",
                       "hello",
                       "0 0 9 * *",
                       "0 0 9 * * * 2030 1",
                       "60 * * * * *",
                       "* 60 * * * *",
                       "* * 24 * * *",
                       "* * * 0 * *",
                       "* * * 32 * *",
                       "* * * * 13 *",
                       "* * * * * 8",
                       "* * * * * MONDAY",
                       "* * * * FOO *",
                       "5-1 * * * * *",
                       "*/0 * * * * *",
                       "? * * * * *",
                       "* * * L * *",
                       "1,,2 * * * * *",
                       "-1 * * * * *",
                       "1-2-3 * * * * *",
                       "1/2/3 * * * * *",
                       "* * * * * * 1969",
                       "* * * * * * 2100"};
  for (const char* text : bad) {
    auto parsed = CronSchedule::parse(text);
    ASSERT_FALSE(parsed.ok()) << "'" << text << "'";
    EXPECT_EQ(parsed.error_text(), "ParseSchedule") << text;
  }
  // Tabs, repeated blanks and blanks at either end only separate fields, and names may be in
  // either case. Year 2099 is the last one accepted, as 2100 is refused above.
  for (const char* text : {"0 0 9 * * 0", "\t0  0 9 * * *  ", "0 0 9 * * SUN-SAT",
                           "59 59 23 31 12 7 2099", "0 0 0 1 jan,DEC * 2026-2030/2"})
    EXPECT_TRUE(CronSchedule::parse(text).ok()) << text;
}

// A scheduler on a clock the test moves: firings follow the clock, not the
// machine's time, and a registration fires once per planned instant.
TEST(CronSchedulerClock, FiresWhenTheClockReachesThePlannedInstant) {
  ScopedTimeZone tz("Europe/Berlin");
  std::mutex m;
  std::condition_variable cv;
  auto now = std::chrono::system_clock::time_point(instant("2026-03-29 01:59:58 +0100"));
  int fired = 0;
  auto clock = [&] {
    std::lock_guard lock(m);
    return now;
  };
  // The clock and the callback hold references to the locals above, so the scheduler is declared
  // after them and goes out of scope first.
  auto scheduler = CronScheduler::start(clock);
  ASSERT_TRUE(scheduler.ok());
  auto daily = CronSchedule::parse("0 30 2 * * *");
  ASSERT_TRUE((*scheduler)->add(std::move(daily).value(), [&] {
                             std::lock_guard lock(m);
                             ++fired;
                             cv.notify_all();
                           }).ok());
  // The inner braces release m before wake(): the clock locks the same non-recursive mutex, so a
  // wake() that waited for a clock reading would deadlock if m were still held.
  auto advance = [&](const char* to) {
    {
      std::lock_guard lock(m);
      now = std::chrono::system_clock::time_point(instant(to));
    }
    (*scheduler)->wake();
  };
  // Returns the actual count, so a surplus firing seen by then fails the comparison too. After ten
  // seconds without enough firings it returns the lower count, and the test fails instead of
  // hanging.
  auto fired_count = [&](int want) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return fired >= want; });
    return fired;
  };

  // 02:30 does not exist that night: it fires at the jump to 03:00.
  advance("2026-03-29 03:00:00 +0200");
  EXPECT_EQ(fired_count(1), 1);
  advance("2026-03-30 02:30:00 +0200");
  EXPECT_EQ(fired_count(2), 2);

  (*scheduler)->shutdown();
  EXPECT_FALSE((*scheduler)->add(CronSchedule::parse("* * * * * *").value(), [] {}).ok());
}

}  // namespace
}  // namespace vo::test
