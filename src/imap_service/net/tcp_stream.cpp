/*
 * Resolves a host, connects to one of its addresses and carries bytes over the non-blocking
 * socket. The addresses from resolve_addresses() go to connect_any(), which calls connect() for
 * one after another; each wait, there and in later reads and writes, ends up in poll_until(),
 * which watches a deadline and a stop request. A connected stream records failures in its shared
 * StreamState, while read() and write() return only a count, 0 or -1. Resolution happens before
 * those waits and is bounded by neither limit nor stop request.
 */
#include "imap_service/net/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vo {

namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int error) { return std::strerror(error); }

// How often a wait asks whether the job was stopped.
constexpr int kAbandonCheckMs = 200;

int remaining_ms(Clock::time_point deadline) {
  // The cast drops fractions: with 0.4 ms left it gives 0, and the 1 added below keeps poll from
  // spinning with a zero time-out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left < 0) return 0;
  // Round up so a wait never ends a hair before its deadline.
  return static_cast<int>(left) + 1;
}

// One poll for `events` until `deadline`, in slices when `abandon` is set.
// Answers poll's result, or -2 when `abandon` answered true.
int poll_until(int fd, short events, Clock::time_point deadline, const std::function<bool()>& abandon) {
  // With an abandon callback and a 450 ms limit, the waits are about 200, 200 and 50 ms. Each
  // round works from the fixed deadline, so signals and slices do not lengthen the total.
  for (;;) {
    int slice = remaining_ms(deadline);
    if (abandon) slice = std::min(slice, kAbandonCheckMs);
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) return r;
    // Asked only after an empty slice, so a ready socket wins over a stop request. It comes before
    // the deadline check, so a stop noticed in the last slice is reported as a stop and not as a
    // time-out.
    if (abandon && abandon()) return -2;
    if (Clock::now() >= deadline) return 0;
  }
}

}  // namespace

std::string describe_limit(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Only whole seconds are worded as seconds: 1000 gives "1 second", 15000 "15 seconds" and 1500
  // "1500 ms".
  if (ms % 1000 == 0) {
    const auto s = ms / 1000;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
  }
  return std::to_string(ms) + " ms";
}

bool is_ip_literal(const std::string& host) {
  // Sized for IPv6, the larger of the two, so either call can write to it. Bracketed forms such as
  // "[::1]" do not count as literals.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool is_loopback(const SocketAddress& address) {
  if (address.storage.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address.storage.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    // A mapped address keeps its IPv4 octets in bytes 12 to 15, so byte 12 is the first octet.
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

Result<std::vector<SocketAddress>> resolve_addresses(const std::string& host, std::uint16_t port) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // For EAI_SYSTEM the real cause is in errno, so it is read before other calls can change it.
    std::string text = rc == EAI_SYSTEM ? errno_text(errno) : gai_strerror(rc);
    return Error("Failed to resolve address " + where + ": " + text);
  }
  // The resolver's order (its preference), split by family.
  std::vector<SocketAddress> first_family, other_family;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Guards the memcpy below against an address larger than the storage.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    // The first usable entry decides which family leads; later ones join it or go to the other
    // list.
    const bool same_family = first_family.empty() || first_family.front().storage.ss_family == a->ai_family;
    auto& list = same_family ? first_family : other_family;
    // The same address can be listed more than once; a repeat would cost another connect attempt.
    const bool seen = std::any_of(list.begin(), list.end(), [&](const SocketAddress& known) {
      return known.length == address.length && std::memcmp(&known.storage, &address.storage, address.length) == 0;
    });
    if (!seen) list.push_back(address);
  }
  // Freed before the empty check, so both exits release the list; the addresses were copied out.
  freeaddrinfo(found);
  if (first_family.empty()) return Error("Could not resolve address " + where);
  std::vector<SocketAddress> order;
  // Runs to the longer list's length and skips the shorter once it is used up: IPv6 A, IPv6 B and
  // IPv4 C come out as A, C, B.
  for (std::size_t i = 0; i < std::max(first_family.size(), other_family.size()); ++i) {
    if (i < first_family.size()) order.push_back(first_family[i]);
    if (i < other_family.size()) order.push_back(other_family[i]);
  }
  return order;
}

std::string address_text(const SocketAddress& address) {
  // Starts empty, so a family other than IPv4 and IPv6 gives an empty text.
  char text[INET6_ADDRSTRLEN] = "";
  if (address.storage.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, text, sizeof text);
  else if (address.storage.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr, text, sizeof text);
  return text;
}

TcpStream::TcpStream(int fd) : fd_(fd) {}

TcpStream::~TcpStream() { close(); }

Result<std::unique_ptr<TcpStream>> TcpStream::connect(const SocketAddress& address, std::chrono::milliseconds limit,
                                                      const std::function<bool()>& abandon) {
  // Non-blocking from the start: the connect has its own limit, and every
  // later read and write waits in poll with the I/O limit.
  const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error(errno_text(errno));
  // From here the stream owns the socket, so each early return below closes it.
  std::unique_ptr<TcpStream> stream(new TcpStream(fd));
  // Every command is written whole and then sent at once: waiting to fill
  // a segment (Nagle) would only hold its tail back for a round trip.
  const int one = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return stream;
  // EINPROGRESS is the normal answer of a non-blocking connect that is still under way; other
  // errors are final.
  if (errno != EINPROGRESS) return Error(errno_text(errno));

  const int r = poll_until(fd, POLLOUT, Clock::now() + limit, abandon);
  if (r == -2) return Error(kAbandonedText);
  if (r < 0) return Error(errno_text(errno));
  if (r == 0) return Error("timed out after " + describe_limit(limit));
  // Becoming writable only means the attempt has ended. SO_ERROR tells how: 0 for connected, else
  // the error to report.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Error(errno_text(errno));
  if (error != 0) return Error(errno_text(error));
  return stream;
}

Result<std::unique_ptr<TcpStream>> TcpStream::connect_any(const std::vector<SocketAddress>& addresses,
                                                          std::chrono::milliseconds limit,
                                                          const std::function<bool()>& abandon) {
  if (addresses.empty()) return Error("no address to connect to");
  // One deadline covers the whole list, so time spent on one address is taken from those after it.
  const auto deadline = Clock::now() + limit;
  std::vector<std::pair<std::string, std::string>> failures;  // socket text, address
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // The first address gets the limit itself, not the few microseconds less that the clock would
    // give, so its time-out text reads "15 seconds" rather than "14999 ms".
    const auto left =
        i == 0 ? limit : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    const bool last = i + 1 == addresses.size();
    // With a 15 s limit and three silent addresses, the first two get 3 s each and the last about
    // 9 s.
    const auto attempt_limit = last ? left : std::min(left, kPerAddressConnectLimit);
    auto stream = connect(addresses[i], attempt_limit, abandon);
    if (stream) return stream;
    // A stop is recognised by its text and ends the loop at once, without trying further
    // addresses.
    if (stream.error_text() == kAbandonedText) return stream.error();
    failures.emplace_back(stream.error_text(), address_text(addresses[i]));
  }
  // Reached with no failures only when the limit was zero or negative and no attempt was made.
  if (failures.empty()) return Error("timed out after " + describe_limit(limit));
  const bool alike = std::all_of(failures.begin(), failures.end(),
                                 [&](const auto& f) { return f.first == failures.front().first; });
  if (alike) return Error(failures.front().first);
  std::string text;
  for (const auto& [why, where] : failures) text += (text.empty() ? "" : "; ") + why + " (" + where + ")";
  return Error(text);
}

bool TcpStream::wait(short events) {
  // poll ignores negative descriptors, so without this check a closed stream would sit out the
  // whole limit.
  if (fd_ < 0) {
    state_->fail("the connection is closed");
    return false;
  }
  const auto io_end = Clock::now() + io_limit_;
  // The earlier of the phase deadline and the I/O limit ends the wait, and the flag also picks
  // which limit the error text names.
  const bool phase_first = state_->deadline && *state_->deadline <= io_end;
  const int r = poll_until(fd_, events, phase_first ? *state_->deadline : io_end, state_->abandon);
  if (r == -2) {
    state_->fail(kAbandonedText);
    // A stop closes the socket as well, so later calls fail at once; after a time-out it stays
    // open.
    close();
    return false;
  }
  if (r < 0) {
    state_->fail(errno_text(errno));
    return false;
  }
  if (r == 0) {
    // Tested before fail() is called, so the flag marks a time-out only when no failure was noted
    // before it.
    if (state_->failure.empty()) state_->timed_out = true;
    state_->fail("timed out after " + describe_limit(phase_first ? state_->deadline_limit : io_limit_));
    return false;
  }
  // Errors and hang-ups are reported by the recv or send that follows.
  return true;
}

std::ptrdiff_t TcpStream::receive(void* buffer, std::size_t size) {
  for (;;) {
    if (fd_ < 0) {
      state_->fail("the connection is closed");
      return -1;
    }
    // Tries recv before polling, so data already there costs one system call; only an empty socket
    // leads to wait().
    const ssize_t n = recv(fd_, buffer, size, 0);
    if (n > 0) return n;
    if (n == 0) {
      // An orderly close returns 0 but is also noted as a failure, so the state explains why the
      // data ended.
      state_->fail("the server closed the connection");
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait(POLLIN)) return -1;
      continue;
    }
    state_->fail(errno_text(errno));
    return -1;
  }
}

std::ptrdiff_t TcpStream::read(void* buffer, std::size_t size) {
  // Asking recv for zero bytes would return 0, which receive() takes for a closed connection.
  if (size == 0) return 0;
  // The socket is touched only once the piece is used up, which keeps the bytes in order even when
  // a large read bypasses it.
  if (in_at_ == in_end_) {
    // A large read goes straight to its place; a small one fills the piece.
    if (size >= kReadPiece) return receive(buffer, size);
    if (!in_) in_ = std::make_unique<char[]>(kReadPiece);
    const std::ptrdiff_t n = receive(in_.get(), kReadPiece);
    if (n <= 0) return n;
    in_at_ = 0;
    in_end_ = static_cast<std::size_t>(n);
  }
  // May return less than asked: with 995 bytes left, a read of 2000 gets 995 and does not wait for
  // more.
  const std::size_t n = std::min(size, in_end_ - in_at_);
  std::memcpy(buffer, in_.get() + in_at_, n);
  in_at_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

// Unlike receive(), this polls first. One call may send only part of the buffer, and the count
// returned says how much.
std::ptrdiff_t TcpStream::write(const void* buffer, std::size_t size) {
  for (;;) {
    if (!wait(POLLOUT)) return -1;
    const ssize_t n = send(fd_, buffer, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    // Even after a positive poll the send may find no room; going round waits again, with a fresh
    // I/O limit.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    state_->fail(errno_text(errno));
    return -1;
  }
}

void TcpStream::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close(), such as the destructor's, harmless, and lets wait() and receive() see
  // that the stream is closed.
  fd_ = -1;
  // Drops bytes not handed out yet, so a read after closing reports the closed connection instead
  // of returning old data.
  in_at_ = in_end_ = 0;
}

}  // namespace vo
