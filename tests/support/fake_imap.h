// A scripted IMAP server on loopback, for what a real server cannot be made
// to do: a BYE greeting, LOGOUT answered NO, silence, endless continuation
// requests, hostile answers, a close in the middle of a message, and
// checking the client's lines byte for byte.
//
// The server accepts one client on its own thread and runs the script; when
// the script ends it keeps the connection open, recording what arrives,
// until the client closes (at most 20 s). `received()` waits for that end.
// A client that never connects is fine: `connected()` tells.
//
// With `tls` the server speaks implicit TLS with a certificate of the
// trusted test CA (Dovecot::trust_ca) for its address; its close() drops
// the connection without a TLS close_notify, as a killed server does.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imap_service/imap/imap_client.h"
#include "support/loopback.h"
#include "support/process.h"

namespace vo::test {

struct FakeImapOptions {
  bool tls = false;
  std::string address = "127.0.0.1";  // an IPv4 address of the thread's network namespace
};

class FakeImap {
 public:
  struct Step {
    enum class Kind { send, raw, flood, expect, read, close } kind;
    std::string text;
    std::size_t limit = 0;
  };
  // Sends `line` and CRLF.
  static Step send(std::string line) { return {Step::Kind::send, std::move(line)}; }
  // Sends `bytes` as they are (no CRLF added).
  static Step raw(std::string bytes) { return {Step::Kind::raw, std::move(bytes)}; }
  // Sends `pattern` again and again until `limit` bytes went out or the
  // client closed the connection (which ends the script); flooded() tells
  // how many bytes went out.
  static Step flood(std::string pattern, std::size_t limit) { return {Step::Kind::flood, std::move(pattern), limit}; }
  // Reads one client line and compares it, CRLF left out, byte for byte.
  static Step expect(std::string line) { return {Step::Kind::expect, std::move(line)}; }
  // Reads one client line without comparing it.
  static Step read() { return {Step::Kind::read, {}}; }
  // Closes the connection (ends the script).
  static Step close() { return {Step::Kind::close, {}}; }

  explicit FakeImap(std::vector<Step> script, FakeImapOptions options = {});
  ~FakeImap();
  FakeImap(const FakeImap&) = delete;
  FakeImap& operator=(const FakeImap&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  // An account record for this server: user "alice", password "secret",
  // its address as host, TLS as the server speaks it.
  vo::ImapClient account() const;

  // After the conversation: every byte the client sent, in order.
  std::string received();
  // After the conversation: expected lines that did not come, and any
  // failure of the server itself. Empty when the client followed the script.
  std::vector<std::string> problems();
  // After the conversation: whether a client connected at all.
  bool connected();
  // After the conversation: the bytes a flood step sent.
  std::size_t flooded();

 private:
  void serve();
  void finish();

  FakeImapOptions options_;
  TempDir dir_;  // the TLS certificate
  Listener listener_;
  std::vector<Step> script_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
  std::vector<std::string> problems_;
  bool connected_ = false;
  std::size_t flooded_ = 0;
};

}  // namespace vo::test
