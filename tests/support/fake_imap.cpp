/*
 * Plays a scripted conversation with one client on a background thread and records what that
 * client sent. The constructor starts serve(), which waits for a connection, runs the steps in
 * order and publishes its results under the mutex. The result accessors call finish() first, so
 * they join the thread and read settled values; asking for one therefore also ends the wait for a
 * client.
 */
#include "support/fake_imap.h"

#include <poll.h>

#include <chrono>
#include <stdexcept>

#include "support/dovecot.h"

namespace vo::test {

using namespace std::chrono_literals;

// The thread starts in the body, once every member is built, because mutex_ and the results are
// declared after thread_. The certificate must be on disk by then, since serve() loads it.
FakeImap::FakeImap(std::vector<Step> script, FakeImapOptions options)
    : options_(std::move(options)), listener_(options_.address), script_(std::move(script)) {
  if (options_.tls) issue_test_certificate(dir_.path(), {options_.address});
  thread_ = std::thread([this] { serve(); });
}

FakeImap::~FakeImap() { finish(); }

vo::ImapClient FakeImap::account() const {
  vo::ImapClient c;
  c.host = options_.address;
  c.username = "alice";
  c.password = "secret";
  c.port = port();
  c.use_ssl = options_.tls;
  return c;
}

void FakeImap::finish() {
  // A client that connected is in the backlog by now; one that did not
  // will not come any more.
  stop_ = true;
  // Later calls find the thread already joined, so a test may read several results before the
  // destructor runs.
  if (thread_.joinable()) thread_.join();
}

std::string FakeImap::received() {
  finish();
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> FakeImap::problems() {
  finish();
  std::lock_guard lock(mutex_);
  return problems_;
}

bool FakeImap::connected() {
  finish();
  std::lock_guard lock(mutex_);
  return connected_;
}

std::size_t FakeImap::flooded() {
  finish();
  std::lock_guard lock(mutex_);
  return flooded_;
}

void FakeImap::serve() {
  // Accept in short slices so a test that never connects ends quickly once
  // it is done with the server.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < give_up) {
    pollfd p{listener_.fd(), POLLIN, 0};
    if (poll(&p, 1, 50) > 0) ready = true;
    if (!ready && stop_) return;
  }
  if (!ready) return;

  std::string got;
  std::vector<std::string> problems;
  try {
    LineSocket client = listener_.accept(1s);
    {
      std::lock_guard lock(mutex_);
      connected_ = true;
    }
    if (options_.tls) client.start_tls_server((dir_.path() / "server.crt").string(), (dir_.path() / "server.key").string());
    bool closed = false;
    for (const Step& step : script_) {
      if (step.kind == Step::Kind::send) {
        client.send(step.text + "\r\n");
      } else if (step.kind == Step::Kind::raw) {
        client.send(step.text);
      } else if (step.kind == Step::Kind::flood) {
        // Whole patterns are counted, so the total can pass the limit: 4 bytes with a limit of 10
        // go out at 0, 4 and 8, making 12. A send that throws is not counted.
        std::size_t sent = 0;
        try {
          while (sent < step.limit) {
            client.send(step.text);
            sent += step.text.size();
          }
        } catch (const std::runtime_error&) {
          closed = true;  // the client gave up on the flood
        }
        std::lock_guard lock(mutex_);
        flooded_ += sent;
        if (closed) break;
      } else if (step.kind == Step::Kind::close) {
        client.close();
        closed = true;
        break;
      } else {
        std::string line = client.read_line(20s);
        got += line;
        // Empty means the connection ended; a blank client line would still carry its CRLF.
        if (line.empty()) {
          problems.push_back("client closed the connection before a line the script waits for");
          closed = true;
          break;
        }
        if (step.kind == Step::Kind::expect) {
          std::string bare = line;
          if (bare.size() >= 2 && bare.compare(bare.size() - 2, 2, "\r\n") == 0) bare.resize(bare.size() - 2);
          if (bare != step.text) problems.push_back("expected `" + step.text + "`, got `" + bare + "`");
        }
      }
    }
    if (!closed && !client.wait_closed(20s, &got)) problems.push_back("client did not close the connection");
  } catch (const std::exception& e) {
    // An exception leaving the thread function would terminate the process, so it becomes a
    // reported problem instead.
    problems.push_back(e.what());
  }
  std::lock_guard lock(mutex_);
  received_ = std::move(got);
  problems_ = std::move(problems);
}

}  // namespace vo::test
