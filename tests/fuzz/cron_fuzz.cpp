// The cron parser and the next-firing search, on a clock with daylight
// saving: no input crashes them, and every firing found lies after the
// moment asked about.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "fuzz_check.h"
#include "schedule_manager/cron.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool zone = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
  }();
  (void)zone;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto schedule = vo::CronSchedule::parse(text);
  if (!schedule) return 0;
  // Just before the spring change of 2024 (31 March, 02:00 local time).
  const std::chrono::sys_seconds start{std::chrono::seconds(1711846800)};
  auto next = schedule->next_after(start);
  if (next) {
    FUZZ_CHECK(*next > start);
    auto after = schedule->next_after(*next);
    if (after) FUZZ_CHECK(*after > *next);
  }
  return 0;
}
