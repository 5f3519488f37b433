// A plain connection to a host that is not loopback: upgraded with STARTTLS
// and verified as implicit TLS is, or refused before the user name and the
// password go out. Server and client run inside a private network namespace
// whose loopback device carries a documentation address (192.0.2.1), so
// nothing leaves the machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_reads.h"
#include "support/dovecot.h"
#include "support/fake_imap.h"
#include "support/network_namespace.h"

namespace vo::test {
namespace {

using Fake = FakeImap;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kAddress = kNonLoopbackAddress;
const std::string kRefused = "The server does not offer encryption; the password was not sent.";

// Making the namespace needs root; anyone else skips these tests.
void in_namespace(const std::function<void()>& body) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: runs in a private network namespace";
  const std::string why = run_in_network_namespace(kAddress, body);
  if (!why.empty()) FAIL() << "no private network namespace: " << why;
}

TEST(StartTls, PlainConnectionToDovecotIsUpgradedAndVerified) {
  Dovecot::trust_ca();
  in_namespace([] {
    Dovecot server(DovecotOptions{.cert_names = {kAddress}, .extra_address = kAddress});
    for (bool xoauth2 : {false, true}) {
      SCOPED_TRACE(xoauth2 ? "XOAUTH2" : "LOGIN");
      Result<ImapSession> session = open_signed_in(server.account("alice", false, xoauth2, kAddress));
      ASSERT_TRUE(session.ok()) << session.error_text();
      EXPECT_TRUE(session->logout().ok());
    }
    // Dovecot marks sign-ins over TLS; both went that way. Its log process
    // may write the last sign-in's line a moment after the session ended.
    std::string log = server.log();
    for (int wait = 0; wait < 100 && log.find("method=XOAUTH2") == std::string::npos; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      log = server.log();
    }
    for (const char* method : {"PLAIN", "XOAUTH2"}) {
      EXPECT_THAT(log, ContainsRegex(std::string("Login: user=<alice>, method=") + method +
                                     ", rip=192\\.0\\.2\\.1, lip=192\\.0\\.2\\.1, mpid=[0-9]+, TLS,"));
    }

    // A certificate for another name is refused as over implicit TLS.
    Dovecot other(DovecotOptions{.cert_names = {"mail.example.org"}, .extra_address = kAddress});
    Result<ImapSession> refused = open_signed_in(other.account("alice", false, false, kAddress));
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error_text(), StartsWith("TLS handshake failed for " + kAddress + ": "));
    EXPECT_THAT(refused.error_text(), HasSubstr("does not match"));
  });
}

TEST(StartTls, ServersThatDoNotEncryptGetNeitherUserNorPassword) {
  struct Case {
    std::string name;
    std::vector<Fake::Step> script;
    std::string error;
    std::string sent;  // everything the client wrote
  };
  const std::vector<Case> cases = {
      {"no STARTTLS in the greeting's capabilities",
       {Fake::send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN LOGINDISABLED] ready")}, kRefused, ""},
      {"no STARTTLS in the CAPABILITY answer",
       {Fake::send("* OK ready"), Fake::expect("1 CAPABILITY"), Fake::send("* CAPABILITY IMAP4rev1 AUTH=PLAIN"),
        Fake::send("1 OK done")},
       kRefused, "1 CAPABILITY\r\n"},
      {"STARTTLS offered, then refused",
       {Fake::send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready"), Fake::expect("1 STARTTLS"),
        Fake::send("1 NO not now")},
       kRefused, "1 STARTTLS\r\n"},
      {"a session that starts signed in (PREAUTH)", {Fake::send("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] hi")},
       kRefused, ""},
      {"an answer slipped in after STARTTLS was accepted",
       {Fake::send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready"), Fake::expect("1 STARTTLS"),
        Fake::raw("1 OK begin TLS now\r\n2 OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] LOGIN completed\r\n")},
       "TLS handshake failed for " + kAddress +
           ": the server sent more after accepting STARTTLS, before the handshake",
       "1 STARTTLS\r\n"},
  };
  in_namespace([&] {
    for (const Case& c : cases) {
      for (bool xoauth2 : {false, true}) {
        SCOPED_TRACE(c.name + (xoauth2 ? " (XOAUTH2)" : " (LOGIN)"));
        Fake server(c.script, FakeImapOptions{.address = kAddress});
        ImapClient account = server.account();
        if (xoauth2) account.client_id = "client";
        Result<ImapSession> session = open_signed_in(account);
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error_text(), c.error);
        EXPECT_EQ(server.received(), c.sent);
        EXPECT_EQ(server.problems(), std::vector<std::string>{});
      }
    }
  });
}

}  // namespace
}  // namespace vo::test
