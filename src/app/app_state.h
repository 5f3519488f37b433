// Shared state registered with the application: the one MigrationManager
// and ProgressManager (from start-up on) and the ScheduleManager (once the
// start-up task has registered every stored job; possibly never).
#pragma once

#include <memory>
#include <mutex>

#include "common/job_state.h"

namespace vo {

class ScheduleManager;

class AppState {
 public:
  std::shared_ptr<MigrationManager> migration() const { return get(migration_); }
  std::shared_ptr<ProgressManager> progress() const { return get(progress_); }
  std::shared_ptr<ScheduleManager> scheduling() const { return get(scheduling_); }

  void manage(std::shared_ptr<MigrationManager> m) { set(migration_, std::move(m)); }
  void manage(std::shared_ptr<ProgressManager> p) { set(progress_, std::move(p)); }
  void manage(std::shared_ptr<ScheduleManager> s) { set(scheduling_, std::move(s)); }

 private:
  template <typename T>
  std::shared_ptr<T> get(const std::shared_ptr<T>& slot) const {
    std::lock_guard lock(mutex_);
    return slot;
  }
  template <typename T>
  void set(std::shared_ptr<T>& slot, std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    slot = std::move(value);
  }

  mutable std::mutex mutex_;
  std::shared_ptr<MigrationManager> migration_;
  std::shared_ptr<ProgressManager> progress_;
  std::shared_ptr<ScheduleManager> scheduling_;
};

}  // namespace vo
