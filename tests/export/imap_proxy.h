// A loopback TCP relay between the client under test and the Dovecot
// fixture that records every command line the client sends, so tests can
// see what went over the wire (batches, PEEK, EXAMINE) and act at a chosen
// command. Plain IMAP only.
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

class ImapProxy {
 public:
  explicit ImapProxy(std::uint16_t upstream_port);
  ~ImapProxy();
  ImapProxy(const ImapProxy&) = delete;
  ImapProxy& operator=(const ImapProxy&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  // Every line the clients sent so far (without CRLF), in order.
  std::vector<std::string> commands() const;
  // Runs on the relay thread with each client line, before the line goes
  // on to the server.
  void on_command(std::function<void(const std::string&)> hook);

 private:
  void accept_loop();
  void relay(int client);

  std::uint16_t upstream_;
  Listener listener_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> hook_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

// The UIDs named by a UID set such as "1,3:5" (5 for that one).
std::size_t uid_set_size(const std::string& set);

}  // namespace vo::test
