// Ends the connections of a stopped job whose peer has stalled. The job
// control is read between messages, so a stop takes effect at the next
// message; a source or target that stops answering in the middle of one
// would otherwise hold the job until the connection's own time-out. Once a
// stop has stood for a grace period, the watched connections are shut
// down, so whatever waits on them fails at once and the job ends; the
// engines then answer the stop as the success it is.
//
// Threads: made, fed and destroyed by the job's own thread; its watcher
// thread only shuts sockets down (never closes them), which is safe while
// another thread reads or writes them. Destroy it before the sessions it
// watches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/job_state.h"
#include "imap_service/imap/imap_session.h"

namespace vo {

class StopCutter {
 public:
  explicit StopCutter(const MigrationManager& control,
                      std::chrono::milliseconds grace = std::chrono::milliseconds(1500));
  ~StopCutter();
  StopCutter(const StopCutter&) = delete;
  StopCutter& operator=(const StopCutter&) = delete;

  // Watches the session's connection from now on.
  void watch(const ImapSession& session);

 private:
  void run();

  const MigrationManager& control_;
  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> fds_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace vo
