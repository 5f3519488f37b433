/*
 * Resolves a host, connects a non-blocking socket within a limit, and reads and writes through it
 * with poll before each attempt. Resolution and connect report errors through Result; once
 * connected, read and write return plain counts and leave the reason in the shared note. A
 * deadline, while set, shortens the waits of both.
 */
#include "imap_service/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vo {

namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int error) { return std::strerror(error); }

// The cast drops fractions, so 2.7 ms left becomes 2 and the result is 3. A passed deadline gives
// 0 or 1, never a negative number, which poll would take as no time limit.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left < 0) return 0;
  // Round up so a wait never ends a hair before its deadline.
  return static_cast<int>(left) + 1;
}

}  // namespace

// 1000 ms gives "1 second" and 15000 ms "15 seconds", while 1500 ms is not a whole second and
// stays "1500 ms".
std::string describe_limit(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) {
    const auto s = ms / 1000;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
  }
  return std::to_string(ms) + " ms";
}

bool is_ip_literal(const std::string& host) {
  // Sized for the larger of the two address forms, as inet_pton writes into it for both.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

Result<SocketAddress> resolve_first_address(const std::string& host, std::uint16_t port) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // With EAI_SYSTEM the cause is in errno; the other codes have their own texts.
    std::string text = rc == EAI_SYSTEM ? errno_text(errno) : gai_strerror(rc);
    return Error("Failed to resolve address " + where + ": " + text);
  }
  if (found == nullptr) return Error("Could not resolve address " + where);
  SocketAddress address;
  // The address belongs to the resolver's list, so it is copied out before freeaddrinfo.
  std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
  address.length = found->ai_addrlen;
  freeaddrinfo(found);
  return address;
}

TcpStream::TcpStream(int fd) : fd_(fd) {}

TcpStream::~TcpStream() { close(); }

Result<std::unique_ptr<TcpStream>> TcpStream::connect(const SocketAddress& address, std::chrono::milliseconds limit) {
  // Non-blocking from the start: the connect has its own limit, and every
  // later read and write waits in poll with the I/O limit.
  const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error(errno_text(errno));
  // From here the stream owns fd, so each early return below closes it.
  std::unique_ptr<TcpStream> stream(new TcpStream(fd));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return stream;
  if (errno != EINPROGRESS) return Error(errno_text(errno));

  // Fixed before the loop, so a wait restarted after a signal does not get more time.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, remaining_ms(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Error(errno_text(errno));
    if (r == 0) return Error("timed out after " + describe_limit(limit));
    break;
  }
  // The socket turns writable when the connect ends, whether it worked or not; SO_ERROR tells
  // which.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Error(errno_text(errno));
  if (error != 0) return Error(errno_text(error));
  return stream;
}

void TcpStream::set_deadline(Clock::time_point deadline, std::chrono::milliseconds limit) {
  deadline_ = deadline;
  deadline_limit_ = limit;
}

void TcpStream::fail(const std::string& why) {
  // The first failure is kept, so a later "the connection is closed" does not hide the cause.
  if (note_->failure.empty()) note_->failure = why;
}

bool TcpStream::wait(short events) {
  if (fd_ < 0) {
    fail("the connection is closed");
    return false;
  }
  // The nearer end counts: with 5 seconds to the deadline and an I/O limit of 2 minutes, the wait
  // lasts 5 seconds.
  const auto deadline = deadline_ ? std::min(*deadline_, Clock::now() + io_limit_) : Clock::now() + io_limit_;
  for (;;) {
    pollfd p{fd_, events, 0};
    const int r = poll(&p, 1, remaining_ms(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      fail(errno_text(errno));
      return false;
    }
    if (r == 0) {
      fail("timed out after " + describe_limit(deadline_ ? deadline_limit_ : io_limit_));
      return false;
    }
    // Errors and hang-ups are reported by the recv or send that follows.
    return true;
  }
}

// Returns the bytes read, 0 when the server has closed, or -1 on failure. size must be above 0,
// since recv also answers 0 for an empty buffer.
std::ptrdiff_t TcpStream::read(void* buffer, std::size_t size) {
  for (;;) {
    if (!wait(POLLIN)) return -1;
    const ssize_t n = recv(fd_, buffer, size, 0);
    if (n > 0) return n;
    if (n == 0) {
      fail("the server closed the connection");
      return 0;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    fail(errno_text(errno));
    return -1;
  }
}

// May send fewer bytes than size; the caller has to send the rest.
std::ptrdiff_t TcpStream::write(const void* buffer, std::size_t size) {
  for (;;) {
    if (!wait(POLLOUT)) return -1;
    const ssize_t n = send(fd_, buffer, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    fail(errno_text(errno));
    return -1;
  }
}

// Resetting fd_ lets the destructor call this again without closing a reused descriptor, and makes
// later waits fail.
void TcpStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vo
