/*
 * Guards the pause/resume/stop value and the progress record with one mutex each and hands both
 * out as copies. A control change also raises a wake counter and notifies the condition variable
 * on which a paused thread blocks in wait_while_paused. Progress flows the other way: a report
 * stores a whole record, then emits that record as JSON.
 */
#include "common/job_state.h"

namespace vo {

ojson to_json(const ProgressState& p) {
  ojson o;
  o["current"] = p.current;
  o["total"] = p.total;
  o["folder"] = p.folder;
  o["is_running"] = p.is_running;
  return o;
}

MigrationControl MigrationManager::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

// The count rises even when the value stayed the same, so waiters ask their keep_waiting again
// anyway.
void MigrationManager::changed() {
  ++wakes_;
  changed_.notify_all();
}

void MigrationManager::pause() {
  std::lock_guard lock(mutex_);
  if (value_ == MigrationControl::Running) value_ = MigrationControl::Paused;
  changed();
}

void MigrationManager::resume() {
  std::lock_guard lock(mutex_);
  if (value_ == MigrationControl::Paused) value_ = MigrationControl::Running;
  changed();
}

void MigrationManager::stop() {
  std::lock_guard lock(mutex_);
  value_ = MigrationControl::Stopped;
  changed();
}

void MigrationManager::start_job() {
  std::lock_guard lock(mutex_);
  value_ = MigrationControl::Running;
  changed();
}

void MigrationManager::wake() const {
  std::lock_guard lock(mutex_);
  ++wakes_;
  changed_.notify_all();
}

MigrationControl MigrationManager::wait_while_paused(const std::function<bool()>& keep_waiting,
                                                     std::chrono::milliseconds recheck) const {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (value_ != MigrationControl::Paused) return value_;
    if (!keep_waiting) {
      changed_.wait(lock, [&] { return value_ != MigrationControl::Paused; });
      continue;
    }
    // keep_waiting may take locks of its own: it is asked without ours.
    const std::uint64_t seen = wakes_;
    lock.unlock();
    const bool keep = keep_waiting();
    lock.lock();
    if (!keep) return value_;
    // The counter was read before unlocking, so a wake that arrives while keep_waiting runs makes
    // wakes_ differ from seen and ends this wait at once.
    changed_.wait_for(lock, recheck, [&] { return value_ != MigrationControl::Paused || wakes_ != seen; });
  }
}

ProgressState ProgressManager::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ProgressManager::set_running(bool running) {
  std::lock_guard lock(mutex_);
  state_.is_running = running;
}

void ProgressManager::report(std::uint32_t current, std::uint32_t total, const std::string& folder,
                             EventSink* events) {
  ProgressState next{current, total, folder, true};
  {
    std::lock_guard lock(mutex_);
    state_ = next;
  }
  // Uses the local copy, so the event matches what this call stored even if another thread has
  // since replaced state_.
  if (events != nullptr) events->emit(kProgressEvent, to_json(next));
}

}  // namespace vo
