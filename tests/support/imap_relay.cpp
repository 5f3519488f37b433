/*
 * Passes bytes between clients and a server on the loopback address, recording the client's lines
 * and cutting or stalling the flow on demand. One thread accepts, and each connection then gets a
 * relay thread that polls both its sockets. What either side sends goes through allowance(), which
 * spends one byte budget shared by all connections. Settings and recorded lines sit behind mutex_;
 * hooks are copied out under it and called without it.
 */
#include "support/imap_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <sstream>

namespace vo::test {

ImapRelay::ImapRelay(std::uint16_t upstream_port) : upstream_(upstream_port) {
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Only the acceptor adds to relays_, so it is joined first and the loop then walks a list that no
// longer grows. The threads notice stop_ once their 50 ms poll returns.
ImapRelay::~ImapRelay() {
  stop_ = true;
  acceptor_.join();
  for (auto& t : relays_) t.join();
}

std::vector<std::string> ImapRelay::commands() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ImapRelay::on_command(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void ImapRelay::arm(Direction direction, Fault fault, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  armed_ = true;
  direction_ = direction;
  fault_ = fault;
  budget_ = bytes;
  fired_ = false;
}

void ImapRelay::rewrite_server_lines(std::function<std::string(const std::string&)> rewrite) {
  std::lock_guard lock(mutex_);
  rewrite_ = std::move(rewrite);
}

// With a budget of 10, a chunk of 4 passes whole and leaves 6. A following chunk of 9 passes 6 and
// meets the fault at once. A following chunk of exactly 6 passes whole and sets fired_, but the
// cut or stall takes hold only with the next bytes, for which 0 is returned.
std::size_t ImapRelay::allowance(Direction d, std::size_t n) {
  std::lock_guard lock(mutex_);
  if (!armed_ || direction_ != d) return n;
  if (fired_) return 0;
  if (n < budget_) {
    budget_ -= n;
    return n;
  }
  const std::size_t allowed = budget_;
  budget_ = 0;
  fired_ = true;
  return allowed;
}

void ImapRelay::accept_loop() {
  while (!stop_) {
    pollfd p{listener_.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    relays_.emplace_back([this, client] { relay(client); });
  }
}

// The caller keeps `pending` between reads, so a command split over two chunks is recorded once,
// when its line feed arrives.
void ImapRelay::record_client_bytes(std::string& pending, const char* data, std::size_t n) {
  pending.append(data, n);
  for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
    std::string line = pending.substr(0, nl + 1);
    pending.erase(0, nl + 1);
    std::string bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
    std::function<void(const std::string&)> hook;
    {
      // The hook is called after the lock is released, so it may itself use commands() or arm(),
      // which take the same mutex.
      std::lock_guard lock(mutex_);
      lines_.push_back(bare);
      hook = hook_;
    }
    if (hook) hook(bare);
  }
}

namespace {

bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

void ImapRelay::relay(int client) {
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
  // Lines go on one by one: Nagle's algorithm would hold each small one
  // back until the one before is acknowledged, a delay no server makes.
  int one = 1;
  for (int fd : {client, server}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string from_client, from_server;  // bytes after the last line end
  char buf[65536];
  bool open = true, stalled_up = false, stalled_down = false;
  // Passes `n` bytes one way; false once the connection is to end.
  const auto pass = [&](Direction d, const char* data, std::size_t n) {
    const std::size_t allowed = allowance(d, n);
    if (allowed > 0 && !send_all(d == Direction::ToServer ? server : client, data, allowed)) return false;
    if (allowed == n) return true;
    std::lock_guard lock(mutex_);
    if (fault_ == Fault::Cut) return false;
    (d == Direction::ToServer ? stalled_up : stalled_down) = true;
    return true;
  };
  while (open && !stop_) {
    // A stalled side is polled for no events, so its unread bytes do not keep waking the loop; a
    // hang-up or error is still reported.
    pollfd fds[2] = {{client, static_cast<short>(stalled_up ? 0 : POLLIN), 0},
                     {server, static_cast<short>(stalled_down ? 0 : POLLIN), 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t n = ::recv(server, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::function<std::string(const std::string&)> rewrite;
      {
        std::lock_guard lock(mutex_);
        rewrite = rewrite_;
      }
      if (!rewrite) {
        open = pass(Direction::ToClient, buf, static_cast<std::size_t>(n));
      } else {
        from_server.append(buf, static_cast<std::size_t>(n));
        // Each line goes on as soon as it is rewritten, so a rewrite that
        // takes its time delays the lines one after another.
        for (auto nl = from_server.find('\n'); open && nl != std::string::npos; nl = from_server.find('\n')) {
          const std::string out = rewrite(from_server.substr(0, nl + 1));
          from_server.erase(0, nl + 1);
          open = pass(Direction::ToClient, out.data(), out.size());
        }
      }
    }
    if (open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      // Recording comes first, so a hook can arm a fault that already applies to the chunk holding
      // its line. Lines that a fault then holds back are recorded too.
      record_client_bytes(from_client, buf, static_cast<std::size_t>(n));
      open = pass(Direction::ToServer, buf, static_cast<std::size_t>(n));
    }
  }
  ::shutdown(server, SHUT_RDWR);
  ::shutdown(client, SHUT_RDWR);
  ::close(server);
  ::close(client);
}

// Both ends of a range count, in either order: 3:5 and 5:3 each give 2 + 1 = 3. A UID named twice
// counts twice, an empty set gives 0, and a "*" makes std::stoul throw.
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

// Only the first size in the line changes, by integer division: 1000 with a divisor of 3 becomes
// 333. The divisor must not be 0.
std::string understate_sizes(const std::string& line, unsigned divisor) {
  static const std::regex size(R"(RFC822\.SIZE (\d+))");
  std::smatch m;
  if (!std::regex_search(line, m, size)) return line;
  return m.prefix().str() + "RFC822.SIZE " + std::to_string(std::stoul(m[1]) / divisor) + m.suffix().str();
}

}  // namespace vo::test
