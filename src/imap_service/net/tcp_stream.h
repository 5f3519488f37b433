// TCP under an IMAP session: name resolution by the connect rule, the
// connect with its time limit, and the plain ImapStream over the socket.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_stream.h"

namespace vo {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Every address the system resolver gives for host:port, each once, in the
// order to try them: the resolver's first, then IPv6 and IPv4 taking turns
// (a host whose IPv6 is broken is reached on IPv4 after one try). Errors,
// complete:
//   "Failed to resolve address {host}:{port}: {resolver text}"
//   "Could not resolve address {host}:{port}"
Result<std::vector<SocketAddress>> resolve_addresses(const std::string& host, std::uint16_t port);

// How long one address of several may take to connect before the next is
// tried; the last one tried has whatever is left of the whole limit.
inline constexpr std::chrono::milliseconds kPerAddressConnectLimit{std::chrono::seconds(3)};

// "::1", "127.0.0.1": an address as the error texts show it.
std::string address_text(const SocketAddress& address);

// Whether `host` is an IPv4 or IPv6 address literal (no SNI for those).
bool is_ip_literal(const std::string& host);

// Whether `address` is a loopback address: 127.0.0.0/8, ::1, or 127.0.0.0/8
// mapped into IPv6. An address merely given to the loopback device (a
// container's 192.0.2.1, say) is not.
bool is_loopback(const SocketAddress& address);

// "15 seconds", "250 ms": a limit as the time-out texts word it.
std::string describe_limit(std::chrono::milliseconds limit);

// A connected TCP socket as an ImapStream. Every read and write waits at
// most the I/O limit (poll), or less when the state sets a deadline (the
// TLS handshake as a whole, the greeting), and gives up as soon as the
// state's `abandon` answers true. Writes never raise SIGPIPE. Not
// thread-safe.
//
// Reads take what the socket holds in pieces of kReadPiece bytes (one
// recv, and a poll only when the socket had nothing), and hand it out from
// there: TLS asks for a record's header and then its body, a few KB each,
// which would otherwise cost a poll and a recv apiece.
class TcpStream final : public ImapStream {
 public:
  // Connects within `limit`; `abandon` (when set) is asked a few times a
  // second meanwhile. The error is the socket's text alone, for example
  // "Connection refused", "timed out after 15 seconds" or kAbandonedText;
  // the caller words the whole message.
  static Result<std::unique_ptr<TcpStream>> connect(const SocketAddress& address, std::chrono::milliseconds limit,
                                                    const std::function<bool()>& abandon = {});
  // Tries `addresses` in turn until one connects, all within `limit`; each
  // but the last gets at most kPerAddressConnectLimit of it. The error is
  // the socket's text when every address failed alike, else each
  // address's text after it ("Connection refused (::1); timed out after 3
  // seconds (192.0.2.1)"); kAbandonedText once the job was stopped.
  static Result<std::unique_ptr<TcpStream>> connect_any(const std::vector<SocketAddress>& addresses,
                                                        std::chrono::milliseconds limit,
                                                        const std::function<bool()>& abandon = {});

  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  std::ptrdiff_t read(void* buffer, std::size_t size) override;
  std::ptrdiff_t write(const void* buffer, std::size_t size) override;
  void close() override;
  int fd() const override { return fd_; }
  const std::shared_ptr<StreamState>& state() const override { return state_; }

  void set_io_limit(std::chrono::milliseconds limit) { io_limit_ = limit; }

  // Bytes read from the socket and not handed out yet.
  std::size_t buffered() const { return in_end_ - in_at_; }

  static constexpr std::size_t kReadPiece = 256 * 1024;

 private:
  explicit TcpStream(int fd);
  // Waits for `events`; false after noting a time-out or failure.
  bool wait(short events);
  // One recv into `buffer`, waiting only when the socket holds nothing.
  std::ptrdiff_t receive(void* buffer, std::size_t size);

  int fd_ = -1;
  std::unique_ptr<char[]> in_;  // kReadPiece bytes, made at the first small read
  std::size_t in_at_ = 0, in_end_ = 0;
  std::shared_ptr<StreamState> state_ = std::make_shared<StreamState>();
  std::chrono::milliseconds io_limit_{std::chrono::minutes(2)};
};

// Sets the state's deadline for one phase of `limit` from now, and clears
// it again when the phase ends.
class PhaseDeadline {
 public:
  PhaseDeadline(StreamState& state, std::chrono::milliseconds limit) : state_(state) {
    state_.deadline = std::chrono::steady_clock::now() + limit;
    state_.deadline_limit = limit;
  }
  ~PhaseDeadline() { state_.deadline.reset(); }
  PhaseDeadline(const PhaseDeadline&) = delete;
  PhaseDeadline& operator=(const PhaseDeadline&) = delete;

 private:
  StreamState& state_;
};

}  // namespace vo
