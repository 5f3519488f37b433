/*
 * A file lock decides which process owns the directory; the socket only carries messages. In
 * acquire the winner binds the socket and gets an InstanceServer, while a loser sends its launch
 * as one JSON line and waits for "ok". listen runs a poll loop on its own thread that collects
 * lines from several clients and passes each decoded launch to the handler. The destructor ends
 * that loop through a pipe before it releases the files.
 */
#include "app/single_instance.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/json_text.h"

namespace vo {
namespace fs = std::filesystem;

namespace {

// 1048576 bytes. Both readers give up on a line that has not ended by then, which bounds the
// memory one connection can take.
constexpr std::size_t kMaxMessage = 1 << 20;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The closing zero must fit too. With the 108 bytes Linux gives sun_path, 107 characters pass
  // and 108 are refused.
  if (p.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may take only a part, hence the loop. MSG_NOSIGNAL turns a peer that has gone into an
    // error instead of a SIGPIPE, which would by default end the process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// A past deadline gives 0, so poll returns at once; a negative number would make it wait forever.
// The cap keeps the value within an int.
int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Reads up to the first newline (not included), giving up at `deadline`.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string out;
  char buf[4096];
  while (out.size() < kMaxMessage) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;  // error or time-out
    // If poll wakes with nothing to read, MSG_DONTWAIT gives EAGAIN and the loop polls again with
    // the time that is left, so recv cannot outlast the deadline.
    ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
  }
  return std::nullopt;
}

// JSON escapes a newline inside an argument, so the one appended here can mark the end of the
// message.
std::string encode(const SecondLaunch& launch) {
  ojson o;
  o["args"] = launch.args;
  o["cwd"] = launch.cwd;
  return json_text(o) + "\n";
}

std::optional<SecondLaunch> decode(const std::string& line) {
  // With exceptions off, malformed text gives a discarded value, which is_object() rejects. One
  // argument that is no string refuses the whole launch, while a missing cwd just stays empty.
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return std::nullopt;
  SecondLaunch launch;
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return std::nullopt;
    launch.args.push_back(a.get<std::string>());
  }
  if (j.contains("cwd") && j["cwd"].is_string()) launch.cwd = j["cwd"].get<std::string>();
  return launch;
}

// The kernel notes this uid when the peer connects; it is not something the peer sends. A failed
// query counts as another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// One attempt to hand the launch over: nullopt when nobody listens yet,
// else whether the running instance took it before `deadline`.
std::optional<bool> try_hand_over(const fs::path& socket_path, const SecondLaunch& self,
                                  Clock::time_point deadline) {
  sockaddr_un addr{};
  // False rather than nullopt: trying again cannot shorten the path, so acquire stops at once.
  if (!fill_address(socket_path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting and sending wait at most until the deadline too (a full
  // backlog or a full socket buffer would otherwise block for good).
  const int left = std::max(ms_until(deadline), 1);
  timeval tv{left / 1000, (left % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EINPROGRESS) return false;  // listening, but swamped
    return std::nullopt;                                    // not listening (yet)
  }
  bool ok = write_all(fd, encode(self));
  auto answer = ok ? read_line(fd, deadline) : std::nullopt;
  ::close(fd);
  return answer && *answer == "ok";
}

}  // namespace

Result<fs::path> private_dir(const fs::path& dir) {
  // An existing directory is no error yet: it has to pass the same checks below as a new one.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error(errno_text("cannot create " + dir.string()));
  struct stat st{};
  // lstat does not follow a symbolic link, so a link in this place is refused as not being a
  // directory.
  if (::lstat(dir.c_str(), &st) != 0) return Error(errno_text("cannot read " + dir.string()));
  // 077 selects the group and other bits: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return Error(dir.string() + " is not a private directory of this user");
  return dir;
}

Result<fs::path> instance_dir(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime != nullptr && runtime[0] == '/' && fs::is_directory(runtime, ec))
    return private_dir(fs::path(runtime) / identifier);
  // The temporary directory is shared between users, so the uid keeps their names apart, as in
  // "app-1000" for the identifier "app".
  return private_dir(fs::temp_directory_path() / (identifier + "-" + std::to_string(::getuid())));
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::string& scheme) {
  std::vector<std::string> out;
  const std::string prefix = scheme + ":";
  for (const auto& a : args) {
    // Drops a bare "scheme:" with nothing behind it and keeps a[i] in range below. Letter case is
    // ignored in the match, but the argument is returned as it was written.
    if (a.size() <= prefix.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < prefix.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(a[i])) == std::tolower(static_cast<unsigned char>(prefix[i]));
    if (match) out.push_back(a);
  }
  return out;
}

Result<SingleInstance::Outcome> SingleInstance::acquire(const fs::path& dir, const SecondLaunch& self, int wait_ms) {
  if (auto d = private_dir(dir); !d) return d.error();
  const fs::path lock_path = dir / "instance.lock";
  const fs::path socket_path = dir / "instance.sock";

  // The lock belongs to the open file, so a started program that inherited this descriptor would
  // keep the lock alive after this process ends. O_CLOEXEC prevents that.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return Error(errno_text("cannot open " + lock_path.string()));

  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    if (errno != EWOULDBLOCK) return Error(errno_text("cannot lock " + lock_path.string()));
    // Another instance runs; it may still be on its way to listening.
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    // Tries at least once, even with wait_ms 0. Only nullopt, nobody listening yet, leads to
    // another try after 50 ms; a clear yes or no ends the wait.
    do {
      if (auto handed = try_hand_over(socket_path, self, deadline)) {
        if (*handed) return Outcome(HandedOver{});
        return Error("the running instance did not take the launch");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return Error("the running instance does not answer on " + socket_path.string());
  }

  // We hold the lock, so any socket file is left from an instance that died.
  ::unlink(socket_path.c_str());
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    ::close(lock_fd);
    return Error("socket path too long: " + socket_path.string());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket listens from here on, before any thread serves it, so early launches queue in the
  // backlog until InstanceServer::listen accepts them.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 8) != 0) {
    // Built before the close calls, while errno still belongs to the call that failed.
    auto err = Error(errno_text("cannot listen on " + socket_path.string()));
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return err;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    auto err = Error(errno_text("cannot listen on " + socket_path.string()));
    ::close(fd);
    ::close(lock_fd);
    return err;
  }
  // The server now owns the lock, socket and pipe, and its destructor closes them. Its constructor
  // is private, so make_unique could not call it.
  return Outcome(std::unique_ptr<InstanceServer>(new InstanceServer(lock_fd, fd, wake, socket_path)));
}

namespace {

// One later launch being read.
struct Pending {
  int fd;
  // Set once at accept; data that arrives later does not extend it.
  Clock::time_point deadline;
  std::string buffer;
};

constexpr auto kLaunchReadTime = std::chrono::seconds(3);
// With this many clients open, new ones stay in the socket's backlog until one is finished.
constexpr std::size_t kMaxPending = 16;

// Takes what `c` has sent. True when the connection is done with (answered,
// refused or ended).
bool serve_some(Pending& c, const InstanceServer::Handler& handler) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // Nothing more for now: the connection stays, and the buffer keeps the partial line for the
    // next round.
    if (n < 0 && errno == EAGAIN) return false;
    if (n <= 0) return true;
    c.buffer.append(buf, static_cast<std::size_t>(n));
    const auto nl = c.buffer.find('\n');
    if (nl == std::string::npos) {
      if (c.buffer.size() >= kMaxMessage) return true;
      continue;
    }
    // A line that does not decode is closed without "ok", which the sender takes as a refusal.
    if (auto launch = decode(c.buffer.substr(0, nl))) {
      handler(std::move(*launch));
      // Three bytes always fit a fresh socket's buffer; never wait here.
      ::send(c.fd, "ok\n", 3, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return true;
  }
}

}  // namespace

void InstanceServer::listen(Handler handler) {
  // The thread works on copies of the descriptors, not on the server's members, so they must stay
  // open until it is joined.
  thread_ = std::thread([fd = listen_fd_, wake = wake_fd_[0], handler = std::move(handler)]() {
    // Every connection is read beside the others with its own time limit,
    // so a client that connects and sends nothing (or too slowly) delays no
    // other launch and is dropped after kLaunchReadTime.
    std::vector<Pending> pending;
    for (bool serving = true; serving;) {
      std::vector<pollfd> fds;
      fds.push_back({wake, POLLIN, 0});
      const bool accepting = pending.size() < kMaxPending;
      // The listener keeps its slot even when it asks for no events, so fds[i + 2] belongs to
      // pending[i] throughout.
      fds.push_back({fd, static_cast<short>(accepting ? POLLIN : 0), 0});
      auto next_deadline = Clock::now() + std::chrono::hours(1);
      for (const auto& c : pending) {
        fds.push_back({c.fd, POLLIN, 0});
        next_deadline = std::min(next_deadline, c.deadline);
      }
      const int ready = ::poll(fds.data(), fds.size(), ms_until(next_deadline));
      if ((ready < 0 && errno != EINTR) || fds[0].revents != 0) {
        serving = false;  // the server is going
        continue;
      }
      const auto now = Clock::now();
      for (std::size_t i = 0; i < pending.size();) {
        // A launch that keeps sending, but slowly, is dropped at its
        // deadline too.
        const bool served = fds[i + 2].revents != 0 && serve_some(pending[i], handler);
        const bool done = served || now >= pending[i].deadline;
        if (done) {
          ::close(pending[i].fd);
          // Both vectors lose the same entry, so they stay aligned, and i is not advanced because
          // the next client has moved into its place.
          pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else {
          ++i;
        }
      }
      // New clients join only after the loop above, as they have no entry in fds until the next
      // round.
      if (accepting && (fds[1].revents & POLLIN) != 0) {
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
          if (same_user(client))
            pending.push_back({client, Clock::now() + kLaunchReadTime, {}});
          else
            ::close(client);
        }
      }
    }
    for (auto& c : pending) ::close(c.fd);
  });
}

// If the lock went first, a new instance could bind its socket and then lose the file to this
// unlink. Must not run inside the handler, because a thread cannot join itself.
InstanceServer::~InstanceServer() {
  // Wakes the serving thread and waits for it; the socket file goes before
  // the lock is let go.
  (void)!::write(wake_fd_[1], "x", 1);
  // Not joinable when listen was never called.
  if (thread_.joinable()) thread_.join();
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(lock_fd_);
  ::close(wake_fd_[0]);
  ::close(wake_fd_[1]);
}

}  // namespace vo
