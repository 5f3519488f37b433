#include "bench/latency_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes one direction may hold before its reader stops taking more: far
// above what the benchmark's links keep in flight (the delay times the rate
// of a loopback Dovecot), so it never shapes the throughput, yet it bounds
// the relay's memory when a reader stops reading.
constexpr std::size_t kMaxQueuedBytes = 64u << 20;
constexpr std::size_t kReadSize = 64u << 10;
// Chunks one write takes at most (well under IOV_MAX).
constexpr std::size_t kMaxParts = 256;

sockaddr_in ipv4(const std::string& address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("latency relay: not an IPv4 address: " + address);
  return addr;
}

// Small writes go out at once: Nagle's algorithm would hold them back until
// the previous ones are acknowledged and add delays of its own.
void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Writes every byte of `parts` (which it consumes); false when the peer is gone.
bool send_all(int fd, std::vector<iovec>& parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    msghdr msg{};
    msg.msg_iov = parts.data() + first;
    msg.msg_iovlen = parts.size() - first;
    ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    auto left = static_cast<std::size_t>(w);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

// With VO_RELAY_TAP set to a file's path, every chunk read is logged there
// as "SECONDS CONNECTION DIRECTION BYTES" (up: client to server), for a
// timeline of who waits on whom. The lines are gathered in memory and
// written in large pieces (and when a connection ends), so that logging
// does not slow the link it watches.
class Tap {
 public:
  static Tap& instance() {
    static Tap tap;
    return tap;
  }
  void log(const std::string& connection, const char* direction, ssize_t bytes) {
    if (fd_ < 0) return;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.6f %s %s %zd\n", now, connection.c_str(), direction, bytes);
    if (n <= 0) return;
    std::lock_guard lock(mutex_);
    lines_.append(line, static_cast<std::size_t>(n));
    if (lines_.size() >= kFlushBytes) write_out();
  }
  void flush() {
    if (fd_ < 0) return;
    std::lock_guard lock(mutex_);
    write_out();
  }

 private:
  static constexpr std::size_t kFlushBytes = 1u << 20;
  Tap() {
    const char* path = std::getenv("VO_RELAY_TAP");
    fd_ = path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  void write_out() {
    if (!lines_.empty()) (void)!::write(fd_, lines_.data(), lines_.size());
    lines_.clear();
  }
  int fd_ = -1;
  std::mutex mutex_;
  std::string lines_;
};

void tap(const std::string& connection, const char* direction, ssize_t bytes) {
  Tap::instance().log(connection, direction, bytes);
}

}  // namespace

// One direction of a connection: a reader stamps each chunk with the time it
// is due on the other side, a writer sends it then. The end of the stream
// travels the same way, as a chunk that half-closes the other side.
struct Pipe {
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool end = false;
  };
  const char* name = "";
  int from = -1;
  int to = -1;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Chunk> queue;
  std::size_t queued = 0;
  bool broken = false;
};

struct LatencyRelay::Connection {
  Connection(int client_fd, int server_fd, std::chrono::microseconds delay, std::string label)
      : client(client_fd), server(server_fd), name(std::move(label)) {
    up.name = "up";
    down.name = "down";
    up.from = down.to = client;
    up.to = down.from = server;
    threads[0] = std::thread([this, delay] { read_side(up, delay); });
    threads[1] = std::thread([this] { write_side(up); });
    threads[2] = std::thread([this, delay] { read_side(down, delay); });
    threads[3] = std::thread([this] { write_side(down); });
  }

  ~Connection() {
    break_all();
    for (auto& t : threads) t.join();
    Tap::instance().flush();
    ::close(client);
    ::close(server);
  }

  bool finished() const { return ended == 4; }

  // Ends both directions at once: blocked reads and writes return, and both
  // peers see the connection close.
  void break_all() {
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    for (Pipe* p : {&up, &down}) {
      std::lock_guard lock(p->mutex);
      p->broken = true;
      p->changed.notify_all();
    }
  }

  void read_side(Pipe& p, std::chrono::microseconds delay) {
    std::string buf(kReadSize, '\0');
    for (;;) {
      ssize_t n = ::recv(p.from, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      const auto due = Clock::now() + delay;
      if (n > 0) tap(name, p.name, n);
      std::unique_lock lock(p.mutex);
      if (n <= 0) {
        p.queue.push_back({due, {}, true});
        p.changed.notify_all();
        break;
      }
      p.changed.wait(lock, [&] { return p.broken || p.queued < kMaxQueuedBytes; });
      if (p.broken) break;
      std::string bytes(buf.data(), static_cast<std::size_t>(n));
      p.queued += bytes.size();
      // The writer waits for the front chunk's time; only an empty queue
      // leaves it waiting for this one.
      const bool was_empty = p.queue.empty();
      p.queue.push_back({due, std::move(bytes), false});
      if (was_empty) p.changed.notify_all();
    }
    ++ended;
  }

  // Sends every chunk that is due in one system call, so a busy link costs
  // few wake-ups and writes however small the pieces the reader got.
  void write_side(Pipe& p) {
    std::vector<Pipe::Chunk> ready;
    std::vector<iovec> parts;
    for (;;) {
      ready.clear();
      {
        std::unique_lock lock(p.mutex);
        p.changed.wait(lock, [&] { return p.broken || !p.queue.empty(); });
        if (p.broken) break;
        if (p.changed.wait_until(lock, p.queue.front().due, [&] { return p.broken; })) break;
        const auto now = Clock::now();
        const bool reader_waits = p.queued >= kMaxQueuedBytes;
        while (!p.queue.empty() && p.queue.front().due <= now && ready.size() < kMaxParts) {
          p.queued -= p.queue.front().bytes.size();
          ready.push_back(std::move(p.queue.front()));
          p.queue.pop_front();
          if (ready.back().end) break;
        }
        if (reader_waits && p.queued < kMaxQueuedBytes) p.changed.notify_all();
      }
      const bool end = ready.back().end;
      parts.clear();
      for (auto& c : ready)
        if (!c.bytes.empty()) parts.push_back({c.bytes.data(), c.bytes.size()});
      if (!send_all(p.to, parts)) {
        break_all();
        break;
      }
      if (end) {
        ::shutdown(p.to, SHUT_WR);
        break;
      }
    }
    ++ended;
  }

  int client;
  int server;
  std::string name;  // listening port and number, for the tap
  Pipe up;    // client to server
  Pipe down;  // server to client
  std::atomic<int> ended{0};
  std::thread threads[4];
};

LatencyRelay::LatencyRelay(const std::string& upstream_address, std::uint16_t upstream_port,
                           std::chrono::microseconds one_way, const std::string& listen_address,
                           std::uint16_t listen_port)
    : upstream_address_(upstream_address), upstream_port_(upstream_port), one_way_(one_way) {
  ipv4(upstream_address, upstream_port);  // refuse a bad address now, not at the first connection
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("latency relay: socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = ipv4(listen_address, listen_port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    const std::string why = std::strerror(errno);
    ::close(listen_fd_);
    throw std::runtime_error("latency relay: cannot listen on " + listen_address + ":" +
                             std::to_string(listen_port) + ": " + why);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LatencyRelay::~LatencyRelay() {
  stop_ = true;
  acceptor_.join();
  ::close(listen_fd_);
  std::lock_guard lock(mutex_);
  connections_.clear();
}

void LatencyRelay::reap_finished() {
  std::lock_guard lock(mutex_);
  connections_.remove_if([](const std::unique_ptr<Connection>& c) { return c->finished(); });
}

void LatencyRelay::accept_loop() {
  const sockaddr_in upstream = ipv4(upstream_address_, upstream_port_);
  while (!stop_) {
    reap_finished();
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The connection to the server is made at once; only the bytes are
    // delayed, so a new connection's first exchange is about one round trip
    // quicker than over a real link of that distance.
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&upstream), sizeof upstream) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    no_delay(client);
    no_delay(server);
    ++accepted_;
    std::lock_guard lock(mutex_);
    connections_.push_back(
        std::make_unique<Connection>(client, server, one_way_, std::to_string(port_) + "#" + std::to_string(accepted_)));
  }
}

}  // namespace vo::bench
