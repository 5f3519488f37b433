// Ends the connections of a stopped job whose peer has stalled. The job
// control is read between messages, so a stop takes effect at the next
// message; a source or target that stops answering in the middle of one
// would otherwise hold the job until the connection's own time-out. Once a
// stop has stood for a grace period, the watched connections are shut
// down, so whatever waits on them fails at once and the job ends; the
// engines then answer the stop as the success it is.
//
// A connection whose answers are still wanted after a stop (a target that
// confirms messages already sent to it) is cut only once it has also been
// silent for the grace period: while its bytes keep coming or going, the
// engine is reading what it needs to record.
//
// Threads: made, fed and destroyed by the job's own thread; its watcher
// thread only shuts sockets down (never closes them), which is safe while
// another thread reads or writes them. Destroy it before the sessions it
// watches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/job_state.h"
#include "imap_service/imap/imap_session.h"
#include "imap_service/imap/mail_store.h"

namespace vo {

class StopCutter {
 public:
  explicit StopCutter(const MigrationManager& control,
                      std::chrono::milliseconds grace = std::chrono::milliseconds(1500));
  ~StopCutter();
  StopCutter(const StopCutter&) = delete;
  StopCutter& operator=(const StopCutter&) = delete;

  // Watches the session's connection from now on: cut once the stop has
  // stood for the grace period.
  void watch(const ImapSession& session);
  // The same for a connection with answers still due after a stop: cut
  // once the stop has stood for the grace period and nothing has passed
  // either way for as long.
  void watch_answers(const ImapSession& session);
  // The same for the connection under a store; nothing for a store
  // without one.
  void watch(const MailStore& store);
  void watch_answers(const MailStore& store);

 private:
  struct Watched {
    int fd = -1;
    bool answers_due = false;
    std::uint64_t traffic = 0;  // bytes that passed, when last looked at
    std::chrono::milliseconds quiet{0};
  };
  void add(const ImapSession& session, bool answers_due);
  void run();

  const MigrationManager& control_;
  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Watched> watched_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace vo
