#include "transfer/child_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vo {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int err) { return std::strerror(err); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A line's bytes without "\n" or "\r\n".
std::string strip_line_end(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

struct ChildEvents::Impl {
  pid_t pid;
  struct Pipe {
    int fd;
    ChildEvent::Kind kind;
    std::string partial;
  };
  std::array<Pipe, 2> pipes;
  std::deque<ChildEvent> pending;
  bool reaped = false;
  bool ended = false;

  Impl(pid_t p, int out_fd, int err_fd)
      : pid(p), pipes{{{out_fd, ChildEvent::Kind::Output, {}}, {err_fd, ChildEvent::Kind::ErrorOutput, {}}}} {}

  bool pipes_open() const { return pipes[0].fd >= 0 || pipes[1].fd >= 0; }

  void push_lines(Pipe& p) {
    std::size_t start = 0;
    for (std::size_t nl = p.partial.find('\n'); nl != std::string::npos; nl = p.partial.find('\n', start)) {
      pending.push_back({p.kind, strip_line_end(p.partial.substr(start, nl - start)), {}});
      start = nl + 1;
    }
    p.partial.erase(0, start);
  }

  void finish_pipe(Pipe& p) {
    if (!p.partial.empty()) pending.push_back({p.kind, strip_line_end(std::move(p.partial)), {}});
    p.partial.clear();
    close_fd(p.fd);
  }

  // One read from the pipe: the bytes, or nothing at its end or on an
  // error (then the pipe is finished).
  std::string read_chunk(Pipe& p) {
    char buf[65536];
    ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    if (n == 0) {
      finish_pipe(p);
    } else if (errno != EINTR && errno != EAGAIN) {
      pending.push_back({ChildEvent::Kind::ReadError, "Failed to read converter output: " + system_text(errno), {}});
      finish_pipe(p);
    }
    return {};
  }

  void take(Pipe& p, const std::string& chunk) {
    p.partial += chunk;
    push_lines(p);
  }

  bool readable_now(const Pipe& p) const {
    if (p.fd < 0) return false;
    pollfd f{p.fd, POLLIN, 0};
    return ::poll(&f, 1, 0) > 0;
  }

  // Reads whatever is ready; false when nothing came within `wait_ms`.
  //
  // Lines of the two pipes have no common order. The child's order is kept
  // where it matters: error output that is already waiting when standard
  // output is read was written before those output lines, so it is queued
  // first. A child that logs to stderr and then says it is ready thus has
  // its log line seen before the ready line.
  bool pump(int wait_ms) {
    std::array<pollfd, 2> fds{};
    nfds_t n = 0;
    for (auto& p : pipes) {
      if (p.fd < 0) continue;
      fds[n++] = {p.fd, POLLIN, 0};
    }
    int rc = ::poll(fds.data(), n, wait_ms);
    if (rc < 0) {
      if (errno == EINTR) return true;
      pending.push_back({ChildEvent::Kind::ReadError, "Failed to read converter output: " + system_text(errno), {}});
      for (auto& p : pipes) finish_pipe(p);
      return true;
    }
    if (rc == 0) return false;
    Pipe& out = pipes[0];
    Pipe& err = pipes[1];
    std::string out_chunk = out.fd >= 0 && readable_now(out) ? read_chunk(out) : std::string();
    if (readable_now(err)) take(err, read_chunk(err));
    take(out, out_chunk);
    return true;
  }

  // Reaps the child once both pipes have ended; false when `deadline`
  // passed first.
  bool reap(std::optional<Clock::time_point> deadline) {
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
      if (r == pid) {
        reaped = true;
        ChildEvent e{ChildEvent::Kind::Terminated, {}, {}};
        if (WIFEXITED(status)) e.termination.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) e.termination.signal = WTERMSIG(status);
        pending.push_back(std::move(e));
        return true;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        reaped = true;
        pending.push_back({ChildEvent::Kind::ReadError, "Failed to wait for the converter: " + system_text(errno), {}});
        ended = true;  // no termination record can follow
        return true;
      }
      if (deadline && Clock::now() >= *deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

ChildEvents::ChildEvents(pid_t pid, int out_fd, int err_fd) : impl_(std::make_unique<Impl>(pid, out_fd, err_fd)) {}

ChildEvents::~ChildEvents() {
  for (auto& p : impl_->pipes) close_fd(p.fd);
  if (impl_->reaped) return;
  int status = 0;
  if (::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid) return;
  // Nobody reads the stream any more; with its output pipes closed the
  // child ends at its next write. Reap it then, so it leaves no zombie.
  pid_t pid = impl_->pid;
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool ChildEvents::ended() const { return impl_->ended && impl_->pending.empty(); }

std::optional<ChildEvent> ChildEvents::next(std::optional<std::chrono::milliseconds> limit) {
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  for (;;) {
    if (!impl_->pending.empty()) {
      ChildEvent e = std::move(impl_->pending.front());
      impl_->pending.pop_front();
      if (e.kind == ChildEvent::Kind::Terminated) impl_->ended = true;
      return e;
    }
    if (impl_->ended) return std::nullopt;
    if (!impl_->pipes_open()) {
      if (!impl_->reap(deadline)) return std::nullopt;
      continue;
    }
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    if (!impl_->pump(wait_ms) && deadline) return std::nullopt;
  }
}

ChildInput::ChildInput(int fd) : fd_(fd) {}
ChildInput::~ChildInput() { close(); }
void ChildInput::close() { close_fd(fd_); }

Result<void> ChildInput::write_all(std::string_view bytes, const GiveUp& give_up) {
  if (fd_ < 0) return Error("the converter's input is closed");
  // A child that has closed its input would raise SIGPIPE, which ends the
  // whole application by default. Block it on this thread for the write and
  // take the one the write raised, so EPIPE comes back as an error instead.
  sigset_t pipe_set, old_mask, before;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigpending(&before);
  const bool was_pending = sigismember(&before, SIGPIPE) == 1;

  Result<void> result;
  std::size_t off = 0;
  auto progress_at = Clock::now();
  while (off < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      progress_at = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      int rc = ::poll(&p, 1, 500);
      if (rc == 0 && give_up &&
          give_up(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - progress_at))) {
        result = Error("the converter stopped reading its input");
        break;
      }
      continue;
    }
    result = Error(system_text(errno));
    if (errno == EPIPE && !was_pending) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
    break;
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return result;
}

Result<StartedChild> start_child(const std::string& program) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    close_all();
    return Error(system_text(e));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Nothing else of this process reaches the converter, also no descriptor
  // a library opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // The child starts with default signal handling and nothing blocked,
  // whatever this process ignores (ignored signals survive exec).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char> arg0(program.begin(), program.end());
  arg0.push_back('\0');
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    close_all();
    return Error(system_text(rc));
  }
  // Only our end becomes non-blocking: a write can then wait in poll() and
  // look at the job's stop request between waits.
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
  // Room for a few whole messages: with the default 64 KB, most messages
  // fill the pipe and each takes several waits and wake-ups on both sides.
  // Where the system allows less, the default stays.
  (void)::fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
#endif

  StartedChild child;
  child.pid = pid;
  child.input = std::make_unique<ChildInput>(in[1]);
  child.events = std::make_unique<ChildEvents>(pid, out[0], err[0]);
  return child;
}

std::string show_optional(const std::optional<int>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

std::string show_termination(const ChildTermination& t) {
  return "{ code: " + show_optional(t.code) + ", signal: " + show_optional(t.signal) + " }";
}

}  // namespace vo
