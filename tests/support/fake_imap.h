// A scripted IMAP server on loopback, for what a real server cannot be made
// to do: a BYE greeting, LOGOUT answered NO, silence, endless continuation
// requests, and checking the client's lines byte for byte.
//
// The server accepts one client on its own thread and runs the script; when
// the script ends it keeps the connection open, recording what arrives,
// until the client closes (at most 20 s). `received()` waits for that end.
// A client that never connects is fine: `connected()` tells.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imap_service/imap_client.h"
#include "support/loopback.h"

namespace vo::test {

class FakeImap {
 public:
  struct Step {
    enum class Kind { send, expect, read, close } kind;
    std::string text;
  };
  // Sends `line` and CRLF.
  static Step send(std::string line) { return {Step::Kind::send, std::move(line)}; }
  // Reads one client line and compares it, CRLF left out, byte for byte.
  static Step expect(std::string line) { return {Step::Kind::expect, std::move(line)}; }
  // Reads one client line without comparing it.
  static Step read() { return {Step::Kind::read, {}}; }
  // Closes the connection (ends the script).
  static Step close() { return {Step::Kind::close, {}}; }

  explicit FakeImap(std::vector<Step> script);
  ~FakeImap();
  FakeImap(const FakeImap&) = delete;
  FakeImap& operator=(const FakeImap&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  // An account record for this server: user "alice", password "secret",
  // host 127.0.0.1, plain TCP.
  vo::ImapClient account() const;

  // After the conversation: every byte the client sent, in order.
  std::string received();
  // After the conversation: expected lines that did not come, and any
  // failure of the server itself. Empty when the client followed the script.
  std::vector<std::string> problems();
  // After the conversation: whether a client connected at all.
  bool connected();

 private:
  void serve();
  void finish();

  Listener listener_;
  std::vector<Step> script_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
  std::vector<std::string> problems_;
  bool connected_ = false;
};

}  // namespace vo::test
