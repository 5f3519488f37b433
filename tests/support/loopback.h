// Blocking loopback sockets for the test peers (Dovecot seeding client,
// scripted IMAP server). Failures throw std::runtime_error: a test peer that
// cannot talk is a broken test, and gtest reports the exception.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vo::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and
// released). Another process may take it before use; callers that start a
// server on it retry with a fresh port when the bind fails.
std::uint16_t free_port();

// One connected socket with a read buffer; owns the descriptor. After
// start_tls_server it speaks TLS (GnuTLS) as a server; close() then drops
// the socket without a TLS close_notify, as a killed server would.
class LineSocket {
 public:
  explicit LineSocket(int fd = -1);
  ~LineSocket();
  LineSocket(LineSocket&& other) noexcept;
  LineSocket& operator=(LineSocket&& other) noexcept;
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  // Connects to 127.0.0.1:port; throws when nothing listens.
  static LineSocket connect(std::uint16_t port);

  // Runs the server side of a TLS handshake with the PEM certificate and
  // key; throws when it fails.
  void start_tls_server(const std::string& cert_file, const std::string& key_file);

  bool is_open() const { return fd_ >= 0; }
  void send(const std::string& bytes);
  // One line including its CRLF (or LF); empty when the peer closed first.
  // Throws on a time-out.
  std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Exactly `size` bytes; throws on a time-out or a close before the end.
  std::string read_exact(std::size_t size, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until the peer closes (true) or the limit passes (false),
  // discarding what arrives meanwhile (appended to `sink` when given).
  bool wait_closed(std::chrono::milliseconds limit, std::string* sink = nullptr);
  void close();

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);  // false: peer closed

  struct Tls;
  int fd_ = -1;
  std::string buffer_;
  std::unique_ptr<Tls> tls_;
};

// A listening socket on 127.0.0.1, or on another IPv4 address of this
// network namespace (a free port picked by the system).
class Listener {
 public:
  explicit Listener(const std::string& address = "127.0.0.1");
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }
  // Waits for one client; throws on a time-out.
  LineSocket accept(std::chrono::milliseconds limit = std::chrono::seconds(20));
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port where a TCP connect neither succeeds nor fails: the
// listener's backlog is full (one queued connection, never accepted), so
// further SYNs are dropped and a connect waits until its own time-out.
class FullBacklog {
 public:
  FullBacklog();
  ~FullBacklog();
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vo::test
