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

void MigrationManager::pause() {
  std::lock_guard lock(mutex_);
  if (value_ == MigrationControl::Running) value_ = MigrationControl::Paused;
}

void MigrationManager::resume() {
  std::lock_guard lock(mutex_);
  if (value_ == MigrationControl::Paused) value_ = MigrationControl::Running;
}

void MigrationManager::stop() {
  std::lock_guard lock(mutex_);
  value_ = MigrationControl::Stopped;
}

void MigrationManager::start_job() {
  std::lock_guard lock(mutex_);
  value_ = MigrationControl::Running;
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
  if (events != nullptr) events->emit(kProgressEvent, to_json(next));
}

}  // namespace vo
