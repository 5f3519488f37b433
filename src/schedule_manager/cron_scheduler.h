// The in-process cron scheduler: registrations of a cron schedule and a
// callback, kept in memory only (schedules.json is the one record of the
// jobs), and one timer thread that calls each callback at its firing
// instants.
//
// Callbacks run on the timer thread, one after another, and must return
// quickly: the job closure only hands the real work to a task of its own.
// A firing that comes due while the machine sleeps or the thread is busy
// happens once, as soon as it can; missed instants are not caught up. When
// the wall clock is set back, every registration is planned anew from the
// new time.
//
// Thread safety: every member may be called from any thread, also from a
// callback. The object must be owned by a shared_ptr (start() makes one).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/result.h"
#include "schedule_manager/cron.h"

namespace vo {

// Tells the scheduler what time it is; tests fix it and call wake() after
// moving it. Unset: the system clock.
using SchedulerClock = std::function<std::chrono::system_clock::time_point()>;

class CronScheduler {
 public:
  using Callback = std::function<void()>;
  using RegistrationId = std::uint64_t;

  // Creates the scheduler and starts its timer thread. Error "CantInit"
  // when the thread cannot be started.
  static Result<std::shared_ptr<CronScheduler>> start(SchedulerClock clock = {});

  CronScheduler(const CronScheduler&) = delete;
  CronScheduler& operator=(const CronScheduler&) = delete;
  ~CronScheduler();

  // Registers `callback` to fire at every instant of `schedule` after now.
  // Error "CantAdd" once the scheduler is shut down.
  Result<RegistrationId> add(CronSchedule schedule, Callback callback);
  // Forgets one registration; an unknown id is ignored.
  void remove(RegistrationId id);
  // No registration fires once this returns (a callback already under way
  // on the timer thread is waited for, unless shutdown is called from it).
  // Further adds fail. Idempotent.
  void shutdown();
  // Makes the timer thread look at the clock again now.
  void wake();

  std::size_t size() const;

 private:
  struct Registration {
    CronSchedule schedule;
    Callback callback;
    std::optional<std::chrono::sys_seconds> next;
  };

  explicit CronScheduler(SchedulerClock clock);
  void run();
  std::chrono::sys_seconds now_seconds() const;

  SchedulerClock clock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<RegistrationId, Registration> registrations_;
  RegistrationId next_id_ = 1;
  bool stopping_ = false;
  bool dirty_ = false;
  std::thread thread_;
};

}  // namespace vo
