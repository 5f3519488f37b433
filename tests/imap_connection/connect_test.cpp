// ImapClient::connect: every row of the connect failure table, TLS trust and
// name checks, and the time limits, against Dovecot and scripted servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imap_service/imap/imap_client.h"
#include "imap_service/net/tcp_stream.h"
#include "support/dovecot.h"
#include "support/fake_imap.h"
#include "support/loopback.h"
#include "support/scoped_env.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

ImapClient account_at(const std::string& host, std::uint16_t port, bool tls) {
  ImapClient c;
  c.host = host;
  c.username = "alice";
  c.password = "secret";
  c.port = port;
  c.use_ssl = tls;
  return c;
}

// Connect, sign in and log out: the whole road of one operation.
void expect_round_trip(const ImapClient& account) {
  Result<ImapSession> client = account.connect();
  ASSERT_TRUE(client.ok()) << client.error_text();
  Result<ImapSession> session = account.private_login(std::move(client).value());
  ASSERT_TRUE(session.ok()) << session.error_text();
  EXPECT_TRUE(session->signed_in());
  Result<void> bye = session->logout();
  EXPECT_TRUE(bye.ok()) << bye.error_text();
}

TEST(ImapConnect, PlainAndTlsReachDovecotByNameAndByAddress) {
  Dovecot::trust_ca();
  Dovecot server;
  expect_round_trip(server.account("alice", false));
  expect_round_trip(server.account("alice", true, false, "localhost"));  // SNI and DNS name check
  expect_round_trip(server.account("alice", true, false, "127.0.0.1"));  // no SNI, IP address check
}

TEST(ImapConnect, UnresolvableHostIsAResolveError) {
  Result<ImapSession> r = account_at("no-such-host.invalid", 993, true).connect();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error_text(), StartsWith("Failed to resolve address no-such-host.invalid:993: "));
  EXPECT_GT(r.error_text().size(), std::string("Failed to resolve address no-such-host.invalid:993: ").size());
}

TEST(ImapConnect, RefusedPortIsAConnectError) {
  const std::uint16_t port = free_port();
  for (bool tls : {false, true}) {
    Result<ImapSession> r = account_at("127.0.0.1", port, tls).connect();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "Failed to connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  }
}

// A host name with several addresses: one that never answers costs its
// share of the connect limit only, and the next address is tried; when
// none connects, the error names each address's failure.
TEST(ImapConnect, AnAddressThatNeverAnswersGivesWayToTheNext) {
  FullBacklog silent;
  FakeImap server({FakeImap::send("* OK ready")});
  const std::uint16_t refused = free_port();
  const auto at = [](std::uint16_t port) { return resolve_addresses("127.0.0.1", port).value().front(); };

  const auto start = std::chrono::steady_clock::now();
  auto reached = TcpStream::connect_any({at(silent.port()), at(server.port())}, 15s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(reached.ok()) << reached.error_text();
  EXPECT_GE(took, kPerAddressConnectLimit - 100ms);
  EXPECT_LT(took, kPerAddressConnectLimit + 5s);

  auto none = TcpStream::connect_any({at(silent.port()), at(refused)}, 15s);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error_text(), "timed out after 3 seconds (127.0.0.1); Connection refused (127.0.0.1)");
  // The whole limit holds over every address.
  auto short_limit = TcpStream::connect_any({at(silent.port()), at(silent.port())}, 1s);
  ASSERT_FALSE(short_limit.ok());
  EXPECT_EQ(short_limit.error_text(), "timed out after 1 second");
}

TEST(ImapConnect, ConnectThatNeverCompletesEndsAtTheLimit) {
  FullBacklog silent;
  ConnectLimits limits;
  limits.connect = 300ms;
  Result<ImapSession> r = account_at("127.0.0.1", silent.port(), false).connect(limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(),
            "Failed to connect to 127.0.0.1:" + std::to_string(silent.port()) + ": timed out after 300 ms");
}

TEST(ImapConnect, BrokenExtraTrustFileFailsBeforeAnySocketOpens) {
  FakeImap server({FakeImap::send("* OK ready")});
  ScopedEnv env("VANTOREL_EXTRA_CA_FILE", "/nonexistent/ca.pem");
  Result<ImapSession> r = account_at("127.0.0.1", server.port(), true).connect();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error_text(),
              StartsWith("Failed to build TLS connector: cannot load VANTOREL_EXTRA_CA_FILE /nonexistent/ca.pem: "));
  EXPECT_FALSE(server.connected());
}

// The trust anchors are kept between connections; a trust file changed in
// place (as a test or an administrator rewrites it) must still count.
TEST(ImapConnect, ATrustFileRewrittenInPlaceCountsFromTheNextConnection) {
  Dovecot server;
  const std::string ours = read_file(Dovecot::ca_file());
  // Another CA's certificate: the first one of the system store.
  const std::string store = read_file("/etc/ssl/certs/ca-certificates.crt");
  const std::string end_marker = "-----END CERTIFICATE-----\n";
  const std::string theirs = store.substr(0, store.find(end_marker) + end_marker.size());
  TempDir dir;
  const std::string trust = (dir.path() / "ca.pem").string();
  ScopedEnv env("VANTOREL_EXTRA_CA_FILE", trust);

  const auto connects = [&] { return server.account("alice", true, false, "localhost").connect().ok(); };
  write_file(trust, theirs);
  EXPECT_FALSE(connects());
  write_file(trust, ours);
  EXPECT_TRUE(connects());
  write_file(trust, theirs);
  EXPECT_FALSE(connects());
}

TEST(ImapConnect, CertificateFromAnUnknownCaIsRefusedWithTheVerificationStatus) {
  Dovecot::trust_ca();
  Dovecot server(DovecotOptions{.trusted_ca = false});
  Result<ImapSession> r = server.account("alice", true, false, "localhost").connect();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error_text(), StartsWith("TLS handshake failed for localhost: "));
  EXPECT_THAT(r.error_text(), HasSubstr("The certificate is NOT trusted"));
  EXPECT_THAT(r.error_text(), HasSubstr("issuer is unknown"));
}

TEST(ImapConnect, CertificateForAnotherNameIsRefused) {
  Dovecot::trust_ca();
  Dovecot server(DovecotOptions{.cert_names = {"mail.example.org"}});
  for (const char* host : {"localhost", "127.0.0.1"}) {
    Result<ImapSession> r = server.account("alice", true, false, host).connect();
    ASSERT_FALSE(r.ok()) << host;
    EXPECT_THAT(r.error_text(), StartsWith(std::string("TLS handshake failed for ") + host + ": "));
    EXPECT_THAT(r.error_text(), HasSubstr("does not match"));
  }
}

TEST(ImapConnect, PlainServerOnTheTlsFlagFailsTheHandshake) {
  Dovecot::trust_ca();
  Dovecot server;
  ImapClient account = server.account("alice", false);
  account.use_ssl = true;  // TLS spoken to the plain port
  Result<ImapSession> r = account.connect();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error_text(), StartsWith("TLS handshake failed for 127.0.0.1: "));
}

TEST(ImapConnect, SilentServerEndsTheHandshakeAtItsLimit) {
  Dovecot::trust_ca();
  FakeImap server({});  // accepts and never answers
  ConnectLimits limits;
  limits.handshake = 300ms;
  Result<ImapSession> r = account_at("127.0.0.1", server.port(), true).connect(limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "TLS handshake failed for 127.0.0.1: timed out after 300 ms");
  EXPECT_TRUE(server.connected());
  EXPECT_TRUE(server.problems().empty());
}

}  // namespace
}  // namespace vo::test
