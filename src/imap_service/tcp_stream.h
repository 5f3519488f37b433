// TCP under an IMAP session: name resolution by the connect rule, the
// connect with its time limit, and the plain ImapStream over the socket.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "imap_service/imap_stream.h"

namespace vo {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The first address the system resolver gives for host:port; the others are
// ignored (no second try on another address). Errors, complete:
//   "Failed to resolve address {host}:{port}: {resolver text}"
//   "Could not resolve address {host}:{port}"
Result<SocketAddress> resolve_first_address(const std::string& host, std::uint16_t port);

// Whether `host` is an IPv4 or IPv6 address literal (no SNI for those).
bool is_ip_literal(const std::string& host);

// "15 seconds", "250 ms": a limit as the time-out texts word it.
std::string describe_limit(std::chrono::milliseconds limit);

// A connected TCP socket as an ImapStream. Every read and write waits at
// most the I/O limit (poll), or less when a deadline is set (the TLS
// handshake as a whole). Writes never raise SIGPIPE. Not thread-safe.
class TcpStream final : public ImapStream {
 public:
  // Connects within `limit`. The error is the socket's text alone, for
  // example "Connection refused" or "timed out after 15 seconds"; the
  // caller words the whole message.
  static Result<std::unique_ptr<TcpStream>> connect(const SocketAddress& address, std::chrono::milliseconds limit);

  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  std::ptrdiff_t read(void* buffer, std::size_t size) override;
  std::ptrdiff_t write(const void* buffer, std::size_t size) override;
  void close() override;
  int fd() const override { return fd_; }
  const std::shared_ptr<StreamNote>& note() const override { return note_; }

  void set_io_limit(std::chrono::milliseconds limit) { io_limit_ = limit; }
  // While set, each wait ends at `deadline` at the latest and a time-out is
  // worded with `limit` (the length of the whole phase).
  void set_deadline(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds limit);
  void clear_deadline() { deadline_.reset(); }

 private:
  explicit TcpStream(int fd);
  // Waits for `events`; false after noting a time-out or failure.
  bool wait(short events);
  void fail(const std::string& why);

  int fd_ = -1;
  std::shared_ptr<StreamNote> note_ = std::make_shared<StreamNote>();
  std::chrono::milliseconds io_limit_{std::chrono::minutes(2)};
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::chrono::milliseconds deadline_limit_{0};
};

}  // namespace vo
