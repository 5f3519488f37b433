// The task runtime of the command layer. Every task command, scheduled
// firing and relay runs as one task. Tasks spend most of their life in
// blocking network I/O (an IMAP session holds its thread for minutes), so
// each task gets a thread of its own: a long export never delays a short
// command behind it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace vo {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  // Waits for the running tasks: each one still touches the runtime when it
  // ends. The desktop app never gets here (it ends with _Exit, so a task
  // blocked in network I/O cannot hold the exit up).
  ~TaskRuntime() { wait_idle(); }
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts `task` on its own thread. The thread is detached: the process may
  // end while it still runs (exit never waits for jobs).
  void spawn(std::function<void()> task);

  // Blocks until no task is running (used by the headless runner).
  void wait_idle();

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
};

}  // namespace vo
