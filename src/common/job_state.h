// The two values every running job shares with the page: ProgressState, the
// one progress record, and MigrationControl, the one pause/resume/stop value.
// Each sits behind its own mutex, held for a single read or write only:
// never across a network or converter call or an event emit (a wait on the
// control's condition variable releases it), and the two are never held
// together.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/json_text.h"

namespace vo {

struct ProgressState {
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  std::string folder;
  bool is_running = false;

  bool operator==(const ProgressState&) const = default;
};

ojson to_json(const ProgressState& p);

enum class MigrationControl : std::uint8_t { Running = 0, Paused = 1, Stopped = 2 };

// Where the host's events go: every page of the application. A failed emit
// is the emitter's business; callers never wait on it or check it.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const ojson& payload) = 0;
};

inline constexpr const char* kProgressEvent = "migration-progress";
inline constexpr const char* kExportErrorEvent = "export-error";
inline constexpr const char* kSchedulesUpdatedEvent = "schedules-updated";

// Holds the one MigrationControl. Transitions: pause moves Running to Paused
// only, resume moves Paused to Running only, stop sets Stopped from any
// value, and the start of a job sets Running. Every change wakes the
// threads that wait in wait_while_paused at once.
class MigrationManager {
 public:
  MigrationControl get() const;
  void pause();
  void resume();
  void stop();
  void start_job();

  // Blocks while the value is Paused; answers the value it then has. With
  // `keep_waiting`, also gives up (answering Paused) once that turns false;
  // it is asked outside the lock, again after every wake() and at least
  // every `recheck`.
  MigrationControl wait_while_paused(const std::function<bool()>& keep_waiting = {},
                                     std::chrono::milliseconds recheck = std::chrono::milliseconds(100)) const;
  // Wakes every wait_while_paused, so each asks its keep_waiting again.
  void wake() const;

 private:
  void changed();  // with the lock held

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::uint64_t wakes_ = 0;
  MigrationControl value_ = MigrationControl::Running;
};

// Holds the one ProgressState.
class ProgressManager {
 public:
  ProgressState snapshot() const;
  void set_running(bool running);
  // Replaces the whole record with (current, total, folder, running) and
  // emits "migration-progress" with it, after the lock is released.
  void report(std::uint32_t current, std::uint32_t total, const std::string& folder, EventSink* events);

 private:
  mutable std::mutex mutex_;
  ProgressState state_;
};

}  // namespace vo
