/*
 * Accepts loopback clients on one thread and gives each connection its own relay thread, which
 * opens a matching connection to the upstream port. Server bytes pass straight through, while
 * client bytes are held until a line is complete, then recorded, shown to the hook and forwarded.
 * The mutex guards the recorded lines and the hook, which all relays share. The polls time out
 * after 50 ms so that idle loops notice the stop flag.
 */
#include "imap_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace vo::test {

ImapProxy::ImapProxy(std::uint16_t upstream_port) : upstream_(upstream_port) {
  acceptor_ = std::thread([this] { accept_loop(); });
}

ImapProxy::~ImapProxy() {
  stop_ = true;
  // The acceptor has to end first: it is the thread that adds to relays_, so after this join the
  // vector can be walked without a lock.
  acceptor_.join();
  for (auto& t : relays_) t.join();
}

std::vector<std::string> ImapProxy::commands() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ImapProxy::on_command(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void ImapProxy::accept_loop() {
  while (!stop_) {
    pollfd p{listener_.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void ImapProxy::relay(int client) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(upstream_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(server);
    ::close(client);
    return;
  }
  // Repeats because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into a
  // false return instead of a SIGPIPE that would end the test process.
  auto send_all = [](int fd, const char* data, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  std::string pending;  // client bytes not yet forwarded (an unfinished line)
  char buf[65536];
  bool open = true;
  while (open && !stop_) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    if (fds[1].revents != 0) {
      ssize_t n = ::recv(server, buf, sizeof buf, 0);
      if (n <= 0 || !send_all(client, buf, static_cast<std::size_t>(n))) open = false;
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::string line = pending.substr(0, nl + 1);
        pending.erase(0, nl + 1);
        // For a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so an empty
        // string is recorded.
        std::string bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
        std::function<void(const std::string&)> hook;
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(bare);
          // Copied so that the hook runs without the lock and can itself call commands() or
          // on_command() without deadlock.
          hook = hook_;
        }
        if (hook) hook(bare);
        if (!send_all(server, line.data(), line.size())) open = false;
      }
    }
  }
  ::close(server);
  ::close(client);
}

// Adds 1 for a single number and the inclusive width for a range, so "1,3:5" gives 1 + 3 = 4.
// Reversed ranges count the same, overlaps count twice, and an empty set gives 0. A range end that
// is not a number, such as "*", makes std::stoul throw.
std::size_t uid_set_size(const std::string& set) {
  std::size_t count = 0;
  std::stringstream parts(set);
  std::string part;
  while (std::getline(parts, part, ',')) {
    auto colon = part.find(':');
    if (colon == std::string::npos) {
      ++count;
    } else {
      unsigned long a = std::stoul(part.substr(0, colon)), b = std::stoul(part.substr(colon + 1));
      count += (a < b ? b - a : a - b) + 1;
    }
  }
  return count;
}

}  // namespace vo::test
