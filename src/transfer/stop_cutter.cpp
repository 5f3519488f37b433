#include "transfer/stop_cutter.h"

#include <sys/socket.h>

namespace vo {

StopCutter::StopCutter(const MigrationManager& control, std::chrono::milliseconds grace)
    : control_(control), grace_(grace), watcher_([this] { run(); }) {}

StopCutter::~StopCutter() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

void StopCutter::watch(const ImapSession& session) {
  const int fd = session.socket_fd();
  if (fd < 0) return;
  std::lock_guard lock(mutex_);
  fds_.push_back(fd);
}

void StopCutter::run() {
  constexpr auto kStep = std::chrono::milliseconds(100);
  std::chrono::milliseconds stopped_for{0};
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kStep, [&] { return done_; })) {
    stopped_for = control_.get() == MigrationControl::Stopped ? stopped_for + kStep : std::chrono::milliseconds(0);
    if (stopped_for < grace_) continue;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    fds_.clear();
  }
}

}  // namespace vo
