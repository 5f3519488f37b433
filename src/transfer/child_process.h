// A child process with its three standard streams piped, for the export
// converter. POSIX only (posix_spawn, pipes, poll, waitpid).
//
// The child is started by path with no arguments beyond argv[0]. Every pipe
// is created close-on-exec, so a converter started by one export never
// inherits the pipes of another export running at the same time (which
// would keep that converter's input open after its export has closed it).
//
// Two halves come out of a start, each used by one owner at a time:
// - ChildInput: the writing end of the child's standard input. Dropping it
//   (or close()) closes the pipe, so the child sees the end of its input.
// - ChildEvents: the child's activity as one ordered stream: standard-output
//   lines, standard-error lines, read errors, and finally one termination
//   event, which comes only after both output pipes have ended and the
//   child has been reaped. After it the stream is over. Both outputs are
//   read whenever the stream is read, so a chatty stderr never stalls the
//   child on a full pipe while we wait for stdout.
//
// Neither half is thread-safe on its own; the export driver puts the input
// behind a mutex and hands the event stream from the handshake to the relay
// task.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"

namespace vo {

// Asked while a wait on the child makes no progress, with how long it has
// made none; true ends the wait.
using GiveUp = std::function<bool(std::chrono::milliseconds stalled)>;

struct ChildTermination {
  std::optional<int> code;    // absent when a signal ended the process
  std::optional<int> signal;  // the signal that ended it, if any

  bool operator==(const ChildTermination&) const = default;
};

struct ChildEvent {
  enum class Kind { Output, ErrorOutput, ReadError, Terminated };
  Kind kind = Kind::Output;
  std::string text;  // the line's bytes without its line end, or the error text
  ChildTermination termination;  // Terminated only
};

class ChildEvents {
 public:
  ChildEvents(pid_t pid, int out_fd, int err_fd);
  ~ChildEvents();
  ChildEvents(const ChildEvents&) = delete;
  ChildEvents& operator=(const ChildEvents&) = delete;

  // The next event, blocking for at most `limit` (forever when absent).
  // nullopt: the stream has ended (after the termination event), or, when
  // a limit was given, nothing arrived in time (then ended() is false).
  std::optional<ChildEvent> next(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  bool ended() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ChildInput {
 public:
  explicit ChildInput(int fd);
  ~ChildInput();
  ChildInput(const ChildInput&) = delete;
  ChildInput& operator=(const ChildInput&) = delete;

  // Writes all bytes. While the child does not read, the write waits; every
  // half second without progress it asks `give_up` (when given) and ends
  // with an error when that answers true. Errors carry the system's text
  // ("Broken pipe" when the child has closed its input).
  Result<void> write_all(std::string_view bytes, const GiveUp& give_up = {});

  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct StartedChild {
  pid_t pid = -1;
  std::unique_ptr<ChildInput> input;
  std::unique_ptr<ChildEvents> events;
};

// Starts `program` (a path; not looked up in PATH). The error is the
// system's text for the failure, e.g. "No such file or directory".
Result<StartedChild> start_child(const std::string& program);

// "Some(3)" or "None": how an optional integer is shown in messages.
std::string show_optional(const std::optional<int>& value);
// "{ code: Some(1), signal: None }".
std::string show_termination(const ChildTermination& t);

}  // namespace vo
