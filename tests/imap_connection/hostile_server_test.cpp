// Failing and hostile servers against the stream layer: a connection that
// ends inside an answer, answers nested too deep, lines and literals that
// would fill memory, a server that never greets, and a stop while the
// connection is still being opened. Each must end the operation at once
// with a clear error, without a crash and with the memory it holds
// bounded (the client stops reading, which the scripted server's count of
// bytes it managed to send shows).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "imap_service/browse/folder_list.h"
#include "imap_service/imap/imap_reads.h"
#include "imap_service/imap/imap_store.h"
#include "support/dovecot.h"
#include "support/fake_imap.h"
#include "support/loopback.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;
using Fake = FakeImap;
using ::testing::HasSubstr;

constexpr std::size_t kMB = 1u << 20;

// Runs `work` and waits at most `limit` for it. A client that spins or
// hangs cannot be stopped from outside, so the test process ends at once
// with a failure instead of holding the run until its time-out.
template <typename Work>
auto finishes_within(std::chrono::seconds limit, Work work) -> decltype(work()) {
  auto task = std::async(std::launch::async, std::move(work));
  if (task.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the client was still busy after " << limit.count() << " s";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return task.get();
}

// Greeting, LOGIN and EXAMINE INBOX answered; the client's UID FETCH comes
// next and `answer` follows it.
std::vector<Fake::Step> up_to_fetch(std::vector<Fake::Step> answer) {
  std::vector<Fake::Step> script = {Fake::send("* OK ready"),      Fake::read(), Fake::send("1 OK signed in"),
                                    Fake::read(),                   Fake::send("* 1 EXISTS"),
                                    Fake::send("2 OK [READ-WRITE] selected"), Fake::read()};
  script.insert(script.end(), answer.begin(), answer.end());
  return script;
}

// Signs in, opens INBOX and fetches UID 1 whole: the road of every read
// and of the export.
Result<std::vector<FetchedMessage>> fetch_first(const ImapClient& account) {
  auto store = ImapStore::open(account);
  if (!store) return store.error();
  if (auto opened = store->examine("INBOX"); !opened) return opened.error();
  return store->fetch({1}, FetchItems{.body = true});
}

TEST(HostileServer, ConnectionEndingInsideAnAnswerFailsAtOnce) {
  Dovecot::trust_ca();
  struct Case {
    std::string name;
    bool tls;
    std::vector<Fake::Step> answer;
  };
  const std::vector<Case> cases = {
      {"closed inside a literal", false,
       {Fake::raw("* 1 FETCH (UID 1 BODY[] {100}\r\n0123456789"), Fake::close()}},
      {"closed inside a literal, over TLS without close_notify", true,
       {Fake::raw("* 1 FETCH (UID 1 BODY[] {100}\r\n0123456789"), Fake::close()}},
      {"closed in the middle of a line", false, {Fake::raw("* 1 FETCH (UID 1 BO"), Fake::close()}},
      {"closed in the middle of a line over TLS", true, {Fake::raw("* 1 FETCH (UID 1 BO"), Fake::close()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake server(up_to_fetch(c.answer), FakeImapOptions{.tls = c.tls});
    auto fetched = finishes_within(20s, [&] { return fetch_first(server.account()); });
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error_text(), "Connection lost: the server closed the connection");
    EXPECT_EQ(server.problems(), std::vector<std::string>{});
  }
}

TEST(HostileServer, AnswersNestedTooDeepAreRefusedBeforeLibetpanParsesThem) {
  const std::string deep = "* 1 FETCH (UID 1 BODYSTRUCTURE " + std::string(30000, '(');
  {
    SCOPED_TRACE("in the answer to FETCH");
    Fake server(up_to_fetch({Fake::send(deep)}));
    auto fetched = finishes_within(20s, [&] { return fetch_first(server.account()); });
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error_text(), "The server's answer is nested more than 256 levels deep");
    EXPECT_EQ(server.problems(), std::vector<std::string>{});  // the client closed the connection
  }
  {
    SCOPED_TRACE("in the answer to LOGIN");
    Fake server({Fake::send("* OK ready"), Fake::read(), Fake::send(deep)});
    auto session = finishes_within(20s, [&] { return open_signed_in(server.account()); });
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error_text(), "Login failed: The server's answer is nested more than 256 levels deep");
  }
}

TEST(HostileServer, DeeplyNestedButSaneAnswersAreRead) {
  // 100 multiparts inside each other, and a body with parentheses enough
  // to refuse it were they counted.
  std::string structure;
  for (int i = 0; i < 100; ++i) structure += "(";
  structure += "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1)";
  for (int i = 0; i < 100; ++i) structure += " \"MIXED\")";
  const std::string body = "Subject: x\r\n\r\n" + std::string(1000, '(') + "\r\n";
  Fake server(up_to_fetch({Fake::raw("* 1 FETCH (UID 1 BODYSTRUCTURE " + structure + " BODY[] {" +
                                     std::to_string(body.size()) + "}\r\n" + body + ")\r\n3 OK done\r\n")}));
  auto fetched = finishes_within(20s, [&] { return fetch_first(server.account()); });
  ASSERT_TRUE(fetched.ok()) << fetched.error_text();
  ASSERT_EQ(fetched->size(), 1u);
  EXPECT_EQ(fetched->front().data, body);
}

TEST(HostileServer, CapabilityListsAreReadWithoutTrustingTheirShape) {
  struct Case {
    std::string answer;
    bool literal_plus;
  };
  const std::vector<Case> cases = {
      {"1 OK [CAPABILITY IMAP4rev1 literal+] signed in", true},  // case is ignored
      {"1 OK [CAPABILITY IMAP4rev1] signed in", false},
      {"1 OK [CAPABILITY ] signed in", false},  // read through a null pointer in libetpan's own check
      {"1 OK signed in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Fake server({Fake::send("* OK ready"), Fake::read(), Fake::send(c.answer)});
    auto session = finishes_within(20s, [&] { return open_signed_in(server.account()); });
    ASSERT_TRUE(session.ok()) << session.error_text();
    EXPECT_EQ(session->offers("LITERAL+"), c.literal_plus);
    EXPECT_FALSE(session->offers("MULTIAPPEND"));
  }
}

TEST(HostileServer, AnswersThatWouldFillMemoryEndTheConnection) {
  struct Case {
    std::string name;
    std::vector<Fake::Step> script;
    bool list;  // the folder list instead of a fetch
    std::string error;
  };
  const std::string flood(64 * 1024, 'a');
  const std::vector<Case> cases = {
      {"a literal of a terabyte",
       up_to_fetch({Fake::raw("* 1 FETCH (UID 1 BODY[] {1099511627776}\r\n"), Fake::flood(flood, 256 * kMB)}), false,
       "The server announced a literal of 1099511627776 bytes, more than the 1 GB allowed"},
      {"a LIST line that never ends",
       {Fake::send("* OK ready"), Fake::read(), Fake::send("1 OK signed in"), Fake::read(),
        Fake::raw("* LIST () \"/\" "), Fake::flood(flood, 256 * kMB)},
       true, "The server sent an answer line longer than 16 MB"},
      {"a greeting that never ends", {Fake::raw("* OK "), Fake::flood(flood, 256 * kMB)}, true,
       "Login failed: The server sent an answer line longer than 16 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake server(c.script);
    const std::string error = finishes_within(60s, [&] {
      if (c.list) {
        auto folders = connect_and_fetch_folders(server.account());
        return folders ? std::string("no error") : folders.error_text();
      }
      auto fetched = fetch_first(server.account());
      return fetched ? std::string("no error") : fetched.error_text();
    });
    EXPECT_EQ(error, c.error);
    // The client stopped reading at its limit: what the server got out
    // is the limit and what the sockets' buffers hold, far from the flood.
    EXPECT_LT(server.flooded(), 40 * kMB);
  }
}

TEST(HostileServer, SilenceInsteadOfAGreetingEndsAtTheGreetingLimit) {
  Dovecot::trust_ca();
  Dovecot dovecot;
  ConnectLimits limits;
  limits.greeting = 300ms;
  ImapClient plain_to_tls = dovecot.account("alice", false);
  plain_to_tls.port = dovecot.tls_port();  // plain IMAP spoken to the TLS port: the server waits for a handshake
  Fake silent({});
  for (const ImapClient& account : {plain_to_tls, silent.account()}) {
    const auto started = std::chrono::steady_clock::now();
    Result<ImapSession> session = finishes_within(20s, [&] { return open_signed_in(account, limits); });
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error_text(), "No greeting from the server within 300 ms (is TLS set right for this port?)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
}

TEST(HostileServer, StopClosesAConnectionThatIsStillBeingOpened) {
  Dovecot::trust_ca();
  struct Case {
    std::string name;
    std::function<ImapClient()> account;
    std::string error;
  };
  FullBacklog unanswered;
  Fake silent_plain({});
  Fake silent_tls({});
  const std::string backlog_port = std::to_string(unanswered.port());
  const std::vector<Case> cases = {
      {"TCP connect", [&] { ImapClient a = silent_plain.account(); a.port = unanswered.port(); return a; },
       "Failed to connect to 127.0.0.1:" + backlog_port + ": the job was stopped"},
      {"TLS handshake", [&] { ImapClient a = silent_tls.account(); a.use_ssl = true; return a; },
       "TLS handshake failed for 127.0.0.1: the job was stopped"},
      {"greeting", [&] { return silent_plain.account(); }, "Login failed: Connection lost: the job was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stopped{false};
    ConnectLimits limits;
    limits.abandon = [&] { return stopped.load(); };
    std::thread stop([&] {
      std::this_thread::sleep_for(300ms);
      stopped = true;
    });
    const auto started = std::chrono::steady_clock::now();
    Result<ImapSession> session = finishes_within(20s, [&] { return open_signed_in(c.account(), limits); });
    stop.join();
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error_text(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  }
  // The servers saw the connections closed, not left open.
  EXPECT_EQ(silent_plain.problems(), std::vector<std::string>{});
  EXPECT_EQ(silent_tls.problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vo::test
