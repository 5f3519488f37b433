/*
 * Drives the pacing of progress events with scripted times and compares what it lets through. A
 * record that comes too soon after the last one sent is held, and a newer one replaces it. The
 * held record leaves when it is due and asked for, or earlier when a new folder or another kind of
 * event arrives. Time is passed into each call, so nothing here sleeps.
 */
#include "app/progress_pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressPacing::Clock;

// One step of a stream: the host raises `event` (a progress record when
// `folder` is set) at `at`, or, with `release`, the held record is asked
// for at `at`.
struct Step {
  int at_ms;
  std::string folder;
  unsigned current = 0;
  unsigned total = 0;
  bool release = false;
  std::string event = "migration-progress";
  bool running = true;
};

// The remaining fields keep their defaults: a progress record of a running job, not a release.
Step item(int at, const std::string& folder, unsigned current, unsigned total) {
  return {at, folder, current, total};
}
Step release_at(int at) { return {at, "", 0, 0, true}; }
Step other(int at, const std::string& name) { return {at, "", 0, 0, false, name}; }

// What reached the page, as "folder current/total" or the event's name.
std::vector<std::string> run(const std::vector<Step>& steps) {
  ProgressPacing pacing(80ms);
  // Step 0 falls on the clock's own zero point, so the first record must pass because nothing was
  // sent before, not because an interval has gone by.
  const Clock::time_point start{};
  std::vector<std::string> seen;
  for (const auto& s : steps) {
    const auto now = start + std::chrono::milliseconds(s.at_ms);
    // One call can let out several events, such as a held record followed by the event that pushed
    // it out; their order is part of the check.
    std::vector<ProgressPacing::Event> out;
    if (s.release) {
      out = pacing.release(now);
    } else if (s.event != "migration-progress") {
      out = pacing.offer(s.event, ojson::object(), now);
    } else {
      out = pacing.offer(
          s.event, ojson{{"current", s.current}, {"total", s.total}, {"folder", s.folder}, {"is_running", s.running}},
          now);
    }
    for (const auto& e : out) {
      if (e.name != "migration-progress") {
        seen.push_back(e.name);
        continue;
      }
      seen.push_back(e.payload["folder"].get<std::string>() + " " + std::to_string(e.payload["current"].get<unsigned>()) +
                     "/" + std::to_string(e.payload["total"].get<unsigned>()) +
                     (e.payload["is_running"].get<bool>() ? "" : " ended"));
    }
  }
  return seen;
}

TEST(ProgressPacing, PassesTheLatestRecordOncePerIntervalAndNeverLosesAnEnd) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> seen;
  };
  std::vector<Case> cases;
  {
    // An item every 10 ms: one record per 80 ms; the held one goes out once due.
    std::vector<Step> fast;
    // Item i arrives at (i - 1) * 10 ms, so items 1, 9, 17 and 25 meet 0, 80, 160 and 240 ms and
    // pass. Those between overwrite each other, which leaves item 31 held from 300 ms.
    for (unsigned i = 1; i <= 31; ++i) fast.push_back(item(static_cast<int>(i - 1) * 10, "INBOX", i, 100));
    fast.push_back(release_at(310));  // not due before 240 + 80
    fast.push_back(release_at(320));
    fast.push_back(release_at(400));  // nothing left
    cases.push_back({"a fast stream", fast, {"INBOX 1/100", "INBOX 9/100", "INBOX 17/100", "INBOX 25/100", "INBOX 31/100"}});
  }
  cases.push_back({"slow items all pass",
                   {item(0, "INBOX", 1, 3), item(100, "INBOX", 2, 3), item(200, "INBOX", 3, 3)},
                   {"INBOX 1/3", "INBOX 2/3", "INBOX 3/3"}});
  // The first B record at 15 ms pushes out A 3/6 and passes itself, which restarts the interval: B
  // 5/6 is due at 15 + 80 = 95 ms.
  cases.push_back({"the last record of a folder goes out before the next folder's first",
                   {item(0, "A", 1, 6), item(5, "A", 2, 6), item(10, "A", 3, 6), item(15, "B", 4, 6),
                    item(20, "B", 5, 6), release_at(95)},
                   {"A 1/6", "A 3/6", "B 4/6", "B 5/6"}});
  // Current equal to total marks the last item. The held 2/3 is dropped, not sent ahead of it, and
  // the later release finds nothing.
  cases.push_back({"the job's last item goes out at once, superseding the held one",
                   {item(0, "A", 1, 3), item(5, "A", 2, 3), item(10, "A", 3, 3), release_at(200)},
                   {"A 1/3", "A 3/3"}});
  // The count equals the held one, so only the cleared running flag lets this record through, and
  // the held copy must not appear as well.
  cases.push_back({"a record of a job that no longer runs goes out at once",
                   {item(0, "A", 1, 5), item(5, "A", 2, 5), Step{10, "A", 2, 5, false, "migration-progress", false}},
                   {"A 1/5", "A 2/5 ended"}});
  // Sending the held record first keeps the page's view in order. The second event, 2 ms later,
  // shows that other events are not paced.
  cases.push_back({"another event lets the held record go first",
                   {item(0, "A", 1, 5), item(5, "A", 2, 5), other(10, "export-error"), other(12, "schedules-updated"),
                    release_at(200)},
                   {"A 1/5", "A 2/5", "export-error", "schedules-updated"}});
  // The wait counts from the last record sent at 0 ms, not from 30 ms when this one was held, so
  // 79 is too early and 80 is due.
  cases.push_back({"a stopped job's last count goes out although no item follows",
                   {item(0, "A", 1, 50), item(30, "A", 7, 50), release_at(79), release_at(80)},
                   {"A 1/50", "A 7/50"}});

  for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.seen) << c.what;
}

}  // namespace
}  // namespace vo
