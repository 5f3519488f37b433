// A loopback TCP relay between the client under test and a server (the
// Dovecot fixture), for what tests need to see or break on the wire:
// - it records every line the client sends (plain IMAP), so tests can see
//   what went over the wire (batches, PEEK, EXAMINE) and act at a chosen
//   command;
// - it fails the way networks and servers do: once a given number of bytes
//   has passed one way it cuts the connection (both sides see it end, as
//   when the peer's process dies) or stalls it (nothing more passes that
//   way, the connection stays open). Bytes pass as they are, so this works
//   over TLS too;
// - it can rewrite the server's lines (plain IMAP).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace vo::test {

class ImapRelay {
 public:
  enum class Direction { ToServer, ToClient };
  enum class Fault { Cut, Stall };

  explicit ImapRelay(std::uint16_t upstream_port);
  ~ImapRelay();
  ImapRelay(const ImapRelay&) = delete;
  ImapRelay& operator=(const ImapRelay&) = delete;

  std::uint16_t port() const { return listener_.port(); }

  // Every line the clients sent so far (without CRLF), in order.
  std::vector<std::string> commands() const;
  // Runs on the relay thread with each client line, before the line goes
  // on to the server.
  void on_command(std::function<void(const std::string&)> hook);

  // The fault strikes once `bytes` more bytes have passed `direction`,
  // counted over every connection from now on.
  void arm(Direction direction, Fault fault, std::size_t bytes);
  // Whether the armed fault has struck.
  bool fired() const { return fired_; }
  // Each complete line from the server (line end kept) goes to the client
  // as `rewrite` makes it, as soon as it is made.
  void rewrite_server_lines(std::function<std::string(const std::string&)> rewrite);

 private:
  void accept_loop();
  void relay(int client);
  // How many of `n` bytes may pass `d` now; fires the fault when it is due.
  std::size_t allowance(Direction d, std::size_t n);
  void record_client_bytes(std::string& pending, const char* data, std::size_t n);

  std::uint16_t upstream_;
  Listener listener_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> hook_;
  std::function<std::string(const std::string&)> rewrite_;
  bool armed_ = false;
  Direction direction_ = Direction::ToClient;
  Fault fault_ = Fault::Cut;
  std::size_t budget_ = 0;
  std::atomic<bool> fired_{false};
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

// The UIDs named by a UID set such as "1,3:5" (4 for that one).
std::size_t uid_set_size(const std::string& set);

// A server's line with its RFC822.SIZE divided by `divisor`, as a server
// that announces sizes far below the truth sends it (a rewrite_server_lines
// for the relay).
std::string understate_sizes(const std::string& line, unsigned divisor);

}  // namespace vo::test
