/*
 * Keeps a count of detached threads. spawn raises it before the thread starts, so a wait_idle
 * called afterwards cannot miss the task.
 */
#include "app/runtime.h"

#include <exception>
#include <thread>

#include <spdlog/spdlog.h>

namespace vo {

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++active_;
  }
  std::thread([this, task = std::move(task)]() {
    try {
      task();
    } catch (const std::exception& e) {
      spdlog::error("task ended with an exception: {}", e.what());
    } catch (...) {
      spdlog::error("task ended with an unknown exception");
    }
    // Notifying under the lock keeps a waiting destructor from freeing idle_ while this thread
    // still uses it.
    std::lock_guard lock(mutex_);
    if (--active_ == 0) idle_.notify_all();
  }).detach();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

}  // namespace vo
