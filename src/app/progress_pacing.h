// The pace of the progress records a page is sent. A job reports every item
// it hands on; a page that draws each record falls behind a fast job, and
// the count it shows trails the work more and more. Between the host and a
// page, "migration-progress" records are therefore passed on at most once
// an interval, the latest one winning; the others are dropped. These always
// go through at once:
//   - the first record and any record once the interval has passed;
//   - the last record of a folder (held, it goes out before the first
//     record of the next folder, which goes too);
//   - the job's last item (current == total) and a record of a job that
//     does not run;
//   - a held record before any other event, so the page hears events in
//     the order the host raised them.
// A record held back goes out once its interval is over (`due`, `release`),
// so the page never keeps an old count while the job waits.
//
// Not thread-safe: the owner serializes the calls and supplies the time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"

namespace vo {

class ProgressPacing {
 public:
  using Clock = std::chrono::steady_clock;

  struct Event {
    std::string name;
    ojson payload;

    bool operator==(const Event&) const = default;
  };

  static constexpr std::chrono::milliseconds kInterval{80};

  explicit ProgressPacing(std::chrono::milliseconds interval = kInterval) : interval_(interval) {}

  // An event raised by the host at `now`: the events to pass on now, in order.
  std::vector<Event> offer(const std::string& event, const ojson& payload, Clock::time_point now);

  // When the held record is due; nullopt when none is held.
  std::optional<Clock::time_point> due() const;

  // The held record once it is due at `now` (else nothing).
  std::vector<Event> release(Clock::time_point now);

 private:
  void pass(std::vector<Event>& out, ojson payload, Clock::time_point now);

  std::chrono::milliseconds interval_;
  std::optional<ojson> held_;
  std::optional<Clock::time_point> last_sent_;
  std::optional<std::string> last_folder_;
};

}  // namespace vo
