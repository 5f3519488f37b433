#include "app/single_instance.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/json_text.h"

namespace vo {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to the first newline (not included).
std::optional<std::string> read_line(int fd) {
  std::string out;
  char buf[4096];
  while (out.size() < kMaxMessage) {
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
  }
  return std::nullopt;
}

std::string encode(const SecondLaunch& launch) {
  ojson o;
  o["args"] = launch.args;
  o["cwd"] = launch.cwd;
  return json_text(o) + "\n";
}

std::optional<SecondLaunch> decode(const std::string& line) {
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

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// One attempt to hand the launch over; false when nobody is listening yet.
std::optional<bool> try_hand_over(const fs::path& socket_path, const SecondLaunch& self) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return std::nullopt;  // not listening (yet)
  }
  bool ok = write_all(fd, encode(self));
  auto answer = ok ? read_line(fd) : std::nullopt;
  ::close(fd);
  return answer && *answer == "ok";
}

}  // namespace

Result<fs::path> private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error(errno_text("cannot create " + dir.string()));
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return Error(errno_text("cannot read " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return Error(dir.string() + " is not a private directory of this user");
  return dir;
}

Result<fs::path> instance_dir(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime != nullptr && runtime[0] == '/' && fs::is_directory(runtime, ec))
    return private_dir(fs::path(runtime) / identifier);
  return private_dir(fs::temp_directory_path() / (identifier + "-" + std::to_string(::getuid())));
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::string& scheme) {
  std::vector<std::string> out;
  const std::string prefix = scheme + ":";
  for (const auto& a : args) {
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

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return Error(errno_text("cannot open " + lock_path.string()));

  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    if (errno != EWOULDBLOCK) return Error(errno_text("cannot lock " + lock_path.string()));
    // Another instance runs; it may still be on its way to listening.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    do {
      if (auto handed = try_hand_over(socket_path, self)) {
        if (*handed) return Outcome(HandedOver{});
        return Error("the running instance did not take the launch");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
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
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 8) != 0) {
    auto err = Error(errno_text("cannot listen on " + socket_path.string()));
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return err;
  }
  return Outcome(std::unique_ptr<InstanceServer>(new InstanceServer(lock_fd, fd, socket_path)));
}

void InstanceServer::listen(Handler handler) {
  std::thread([fd = listen_fd_, closed = closed_, handler = std::move(handler)]() {
    while (!closed->load()) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the server was closed
      }
      if (same_user(client)) {
        if (auto line = read_line(client)) {
          if (auto launch = decode(*line)) {
            handler(std::move(*launch));
            write_all(client, "ok\n");
          }
        }
      }
      ::close(client);
    }
  }).detach();
}

InstanceServer::~InstanceServer() {
  closed_->store(true);
  // Wakes the accept thread; the socket file goes before the lock is let go.
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(lock_fd_);
}

}  // namespace vo
