// One running instance per user. The first launch holds a lock file and
// listens on a local socket; a later launch finds the lock taken, hands its
// argument list and working directory to the running instance over the
// socket and ends. Both live in a directory only the user can enter
// ($XDG_RUNTIME_DIR/{identifier}, else /tmp/{identifier}-{uid}, mode 0700,
// owned by the user), and the running instance also checks the peer's user
// id. A socket file left by a crashed instance is stale exactly when nobody
// holds the lock; it is then removed and bound afresh.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/result.h"

namespace vo {

struct SecondLaunch {
  std::vector<std::string> args;  // the program path first
  std::string cwd;
};

// The per-user directory, created when missing; an error when it exists
// but is not a private directory of this user.
Result<std::filesystem::path> instance_dir(const std::string& identifier);
// Checks (and creates) `dir` as a private directory of this user.
Result<std::filesystem::path> private_dir(const std::filesystem::path& dir);

// The arguments that are URLs of the deep-link scheme ("vantorel-orrivel:...").
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::string& scheme);

class InstanceServer {
 public:
  using Handler = std::function<void(SecondLaunch)>;
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts the thread that serves later launches (call once); `handler`
  // runs on that thread, once per launch, one launch at a time, before the
  // launch is told it was delivered. Connections are read side by side,
  // each for at most a few seconds, so a client that connects and sends
  // nothing holds up no launch. The destructor stops the thread and waits
  // for it.
  void listen(Handler handler);

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  friend class SingleInstance;
  InstanceServer(int lock_fd, int listen_fd, const int wake_fd[2], std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), wake_fd_{wake_fd[0], wake_fd[1]},
        socket_path_(std::move(socket_path)) {}

  int lock_fd_;
  int listen_fd_;
  int wake_fd_[2];  // written once to stop the serving thread
  std::filesystem::path socket_path_;
  std::thread thread_;
};

class SingleInstance {
 public:
  struct HandedOver {};  // another instance runs and took this launch
  using Outcome = std::variant<std::unique_ptr<InstanceServer>, HandedOver>;

  // Becomes the running instance (the server, not yet listening) or hands
  // `self` to the one that runs. Errors: the directory is not private, the
  // socket cannot be bound, or the running instance did not take the
  // launch within `wait_ms` (the whole hand-over, connecting, sending and
  // waiting for the answer, ends by then).
  static Result<Outcome> acquire(const std::filesystem::path& dir, const SecondLaunch& self, int wait_ms = 5000);
};

}  // namespace vo
