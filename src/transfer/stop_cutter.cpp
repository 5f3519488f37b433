/*
 * Runs a watcher thread that looks at the job control every 100 ms and shuts down the registered
 * sockets once a stop has lasted for the grace period. Sockets with answers still due must also
 * have carried no traffic for that long. The registered list and the end flag are shared under one
 * mutex.
 */
#include "transfer/stop_cutter.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace vo {
namespace {

// Bytes received and bytes the peer acknowledged on a TCP connection so
// far; 0 where the kernel does not tell.
std::uint64_t traffic_of(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  // Only a change in this sum matters; a constant 0 counts as silence.
  return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

}  // namespace

StopCutter::StopCutter(const MigrationManager& control, std::chrono::milliseconds grace)
    : control_(control), grace_(grace), watcher_([this] { run(); }) {}

StopCutter::~StopCutter() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  // Joined after the mutex is released, because the watcher needs it to see done_.
  watcher_.join();
}

void StopCutter::watch(const ImapSession& session) { add(session, false); }

void StopCutter::watch_answers(const ImapSession& session) { add(session, true); }

void StopCutter::watch(const MailStore& store) {
  if (const ImapSession* session = store.session()) watch(*session);
}

void StopCutter::watch_answers(const MailStore& store) {
  if (const ImapSession* session = store.session()) watch_answers(*session);
}

void StopCutter::add(const ImapSession& session, bool answers_due) {
  const int fd = session.socket_fd();
  if (fd < 0) return;
  std::lock_guard lock(mutex_);
  watched_.push_back({fd, answers_due, 0, std::chrono::milliseconds(0)});
}

void StopCutter::run() {
  constexpr auto kStep = std::chrono::milliseconds(100);
  std::chrono::milliseconds stopped_for{0};
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kStep, [&] { return done_; })) {
    const bool stopped = control_.get() == MigrationControl::Stopped;
    // With a grace of 1500 ms, the fifteenth step in a row that sees the stop reaches the limit; a
    // step without it starts again from zero.
    stopped_for = stopped ? stopped_for + kStep : std::chrono::milliseconds(0);
    for (auto& w : watched_) {
      if (!w.answers_due) continue;
      const std::uint64_t traffic = traffic_of(w.fd);
      // Quiet time counts from the stop on; any byte either way starts it again.
      w.quiet = stopped && traffic == w.traffic ? w.quiet + kStep : std::chrono::milliseconds(0);
      // Recorded before any stop too, so the first comparison after one has a recent figure.
      w.traffic = traffic;
    }
    if (stopped_for < grace_) continue;
    std::erase_if(watched_, [&](const Watched& w) {
      if (w.answers_due && w.quiet < grace_) return false;
      ::shutdown(w.fd, SHUT_RDWR);
      return true;
    });
  }
}

}  // namespace vo
