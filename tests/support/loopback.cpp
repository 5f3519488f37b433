/*
 * Gives test peers blocking IPv4 sockets with time limits, in plain text or TLS. Reads go through
 * one buffer: fill() waits for the descriptor and appends a chunk, and the read methods cut lines
 * or exact sizes from its front, leaving the surplus for the next call. A limit becomes one
 * deadline at the start of a call, so many small chunks cannot stretch it. Once start_tls_server()
 * has succeeded, send() and fill() use the TLS session in place of the bare descriptor.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vo::test {

namespace {

using Clock = std::chrono::steady_clock;

// The message is made from errno, so a caller that has to clean up first saves errno and puts it
// back where the cleanup could change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// After a bind to port 0 only the kernel knows the port it picked, so it is read back from the
// socket.
std::uint16_t bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) fail("getsockname");
  return ntohs(addr.sin_port);
}

// Returns poll's result: above 0 when ready, 0 when time is up, below 0 on an error. The time left
// is worked out anew after each interrupting signal. A deadline already past becomes a wait of 0,
// which still reports what is ready now.
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr = loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    fail("bind");
  }
  std::uint16_t port = bound_port(fd);
  ::close(fd);
  return port;
}

struct LineSocket::Tls {
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_session_t session = nullptr;
  // The session holds a pointer to the credentials, not a copy, so it has to go first.
  ~Tls() {
    if (session != nullptr) gnutls_deinit(session);
    if (credentials != nullptr) gnutls_certificate_free_credentials(credentials);
  }
};

LineSocket::LineSocket(int fd) : fd_(fd) {}

LineSocket::~LineSocket() { close(); }

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
LineSocket::LineSocket(LineSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), tls_(std::move(other.tls_)) {}

LineSocket& LineSocket::operator=(LineSocket&& other) noexcept {
  // Without this check a self-assignment would close the very socket it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    tls_ = std::move(other.tls_);
  }
  return *this;
}

void LineSocket::start_tls_server(const std::string& cert_file, const std::string& key_file) {
  // The session stays local until the handshake is done. A failure on the way frees it and leaves
  // tls_ empty, so send() and fill() never meet a half-made session.
  auto tls = std::make_unique<Tls>();
  auto check = [](int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(std::string("test peer TLS: ") + what + ": " + gnutls_strerror(rc));
  };
  check(gnutls_certificate_allocate_credentials(&tls->credentials), "credentials");
  check(gnutls_certificate_set_x509_key_file(tls->credentials, cert_file.c_str(), key_file.c_str(),
                                             GNUTLS_X509_FMT_PEM),
        "certificate");
  check(gnutls_init(&tls->session, GNUTLS_SERVER | GNUTLS_NO_SIGNAL), "init");
  check(gnutls_set_default_priority(tls->session), "priority");
  check(gnutls_credentials_set(tls->session, GNUTLS_CRD_CERTIFICATE, tls->credentials), "credentials");
  // The handshake reads from the descriptor and not from buffer_, so any plain-text lines must
  // have been taken before the client's first TLS bytes arrive.
  gnutls_transport_set_int(tls->session, fd_);
  gnutls_handshake_set_timeout(tls->session, 10000);
  int rc;
  // Non-fatal results, such as an interrupted call or a warning alert, only mean that the
  // handshake has to be called again.
  do {
    rc = gnutls_handshake(tls->session);
  } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
  check(rc, "handshake");
  tls_ = std::move(tls);
}

LineSocket LineSocket::connect(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close() may overwrite errno, and the message should give the reason the connect failed.
    int saved = errno;
    ::close(fd);
    errno = saved;
    fail("connect to 127.0.0.1:" + std::to_string(port));
  }
  return LineSocket(fd);
}

// One call may take only part of the bytes, so `done` moves on by what was accepted. A TLS call
// sends at most one record of up to 16384 bytes: 40000 bytes need at least three rounds.
void LineSocket::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (tls_) {
      const ssize_t n = gnutls_record_send(tls_->session, bytes.data() + done, bytes.size() - done);
      // `done` has not moved, so the retry passes the same bytes again, as GnuTLS requires.
      if (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN) continue;
      if (n < 0) throw std::runtime_error(std::string("test peer TLS send: ") + gnutls_strerror(static_cast<int>(n)));
      done += static_cast<std::size_t>(n);
      continue;
    }
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("send");
    }
    done += static_cast<std::size_t>(n);
  }
}

bool LineSocket::fill(Clock::time_point deadline) {
  // GnuTLS may hold decrypted bytes from a record read earlier. The descriptor shows nothing for
  // them, so polling it could time out with data at hand.
  const bool pending = tls_ && gnutls_record_check_pending(tls_->session) > 0;
  int r = pending ? 1 : wait_for(fd_, POLLIN, deadline);
  if (r == 0) throw std::runtime_error("test peer: nothing arrived in time");
  if (r < 0) fail("poll");
  char chunk[8192];
  if (tls_) {
    ssize_t n;
    do {
      n = gnutls_record_recv(tls_->session, chunk, sizeof chunk);
    } while (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN);
    if (n <= 0) return false;  // closed, with or without close_notify, or broken
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  ssize_t n;
  do {
    n = recv(fd_, chunk, sizeof chunk, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // A reset counts as the peer closing, which is how a killed or cut connection can look from
    // here.
    if (errno == ECONNRESET) return false;
    fail("recv");
  }
  if (n == 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string LineSocket::read_line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 1);
      return line;
    }
    // When the peer closes inside a line, the part that came is returned without a line end; a
    // caller can tell it from a whole line by that.
    if (!fill(deadline)) {
      std::string rest = std::move(buffer_);
      // A moved-from string has no specified content, so it is emptied explicitly.
      buffer_.clear();
      return rest;
    }
  }
}

std::string LineSocket::read_exact(std::size_t size, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Bytes left over from earlier reads count first, so a literal that arrived together with its
  // announcing line needs no further read. A size of 0 returns at once.
  while (buffer_.size() < size) {
    if (!fill(deadline)) throw std::runtime_error("test peer: connection closed inside a literal");
  }
  std::string out = buffer_.substr(0, size);
  buffer_.erase(0, size);
  return out;
}

bool LineSocket::wait_closed(std::chrono::milliseconds limit, std::string* sink) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Bytes buffered before the call go to the sink as well, ahead of those that arrive during the
    // wait.
    if (sink != nullptr) sink->append(buffer_);
    buffer_.clear();
    // Waiting here, before fill(), lets a time-out return false; fill() would throw for it.
    int r = wait_for(fd_, POLLIN, deadline);
    if (r == 0) return false;
    if (r < 0) fail("poll");
    try {
      if (!fill(deadline)) return true;
    } catch (const std::runtime_error&) {
      // A connection that breaks while being read is over too, so the error counts as closed.
      return true;
    }
  }
}

void LineSocket::close() {
  // The session is freed without a TLS goodbye and before its descriptor is closed. Setting fd_ to
  // -1 below makes a second close() harmless.
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A constructor that throws gets no destructor call, so the failure branches after socket() close
// the descriptor themselves.
Listener::Listener(const std::string& address) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = loopback(0);
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd_);
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
    ::close(fd_);
    fail("listen");
  }
  port_ = bound_port(fd_);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

LineSocket Listener::accept(std::chrono::milliseconds limit) {
  int r = wait_for(fd_, POLLIN, Clock::now() + limit);
  if (r == 0) throw std::runtime_error("test peer: no client connected in time");
  if (r < 0) fail("poll");
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) fail("accept");
  return LineSocket(fd);
}

FullBacklog::FullBacklog() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  sockaddr_in addr = loopback(0);
  // Linux accepts one connection more than the backlog, so 0 leaves room for exactly the filler
  // below. The kernel completes that connect by itself, without an accept.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 0) != 0) {
    ::close(listen_fd_);
    fail("listen");
  }
  port_ = bound_port(listen_fd_);
  filler_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target = loopback(port_);
  if (filler_fd_ < 0 || ::connect(filler_fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    // Both descriptors are closed before the error is reported, so errno is kept across the two
    // calls.
    const int saved = errno;
    if (filler_fd_ >= 0) ::close(filler_fd_);
    ::close(listen_fd_);
    errno = saved;
    fail("filling the backlog");
  }
}

FullBacklog::~FullBacklog() {
  if (filler_fd_ >= 0) ::close(filler_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

}  // namespace vo::test
