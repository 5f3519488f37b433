// ImapClient::private_login: LOGIN and XOAUTH2 against Dovecot, the choice
// between them, the exact AUTHENTICATE exchange and the refusal of texts
// that would break the command line, against scripted servers.
#include <gtest/gtest.h>

#include "imap_service/imap/imap_client.h"
#include "support/dovecot.h"
#include "support/fake_imap.h"

// libetpan does not free the parsed greeting when it is a BYE (61 bytes per
// refused connection); the sanitizer build of this test would report it.
extern "C" const char* __lsan_default_suppressions() { return "leak:mailimap_greeting_new\n"; }

namespace vo::test {
namespace {

using namespace std::chrono_literals;
using Fake = FakeImap;

// Connects, then hands the connection on to private_login by move, so the session has one owner
// throughout. A failed connect returns its own error and private_login is not called. The limits
// reach connect only, which is how the 300 ms case below sets its timeout.
Result<ImapSession> sign_in(const ImapClient& account, const ConnectLimits& limits = {}) {
  Result<ImapSession> client = account.connect(limits);
  if (!client) return client.error();
  return account.private_login(std::move(client).value());
}

TEST(ImapLogin, DovecotAcceptsTheRightPasswordAndRefusesAWrongOne) {
  Dovecot server;
  // This password holds a double quote and a backslash, the two characters that must be escaped
  // inside an IMAP quoted string. Sign-in succeeds only if Dovecot gets back exactly these bytes.
  server.add_user({"quoter", R"(pa"ss\word)", std::nullopt});

  Result<ImapSession> ok = sign_in(server.account("alice"));
  ASSERT_TRUE(ok.ok()) << ok.error_text();
  EXPECT_TRUE(ok->signed_in());

  Result<ImapSession> quoted = sign_in(server.account("quoter"));
  EXPECT_TRUE(quoted.ok()) << quoted.error_text();

  ImapClient wrong = server.account("alice");
  wrong.password = "not-the-password";
  Result<ImapSession> refused = sign_in(wrong);
  ASSERT_FALSE(refused.ok());
  // Two prefixes stand before the server's own words: one for the sign-in method and one for the
  // kind of answer, here a tagged NO.
  EXPECT_EQ(refused.error_text(), "Login failed: No response: Authentication failed.");
}

TEST(ImapLogin, LineBreaksAndNulInCredentialsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string user, password, error;
  };
  // The first password would end the LOGIN line early, and the server would take the rest as a
  // second command. The second is built with its length, 7, because a bare literal would stop at
  // the NUL and leave just "sec". The third has a harmless password, so the error must name the
  // user name.
  const std::vector<Case> cases = {
      {"alice", "secret\r\n2 DELETE INBOX",
       "Login failed: password contains a carriage return, line feed or NUL byte, which cannot be sent to the "
       "server"},
      {"alice", std::string("sec\0ret", 7),
       "Login failed: password contains a carriage return, line feed or NUL byte, which cannot be sent to the "
       "server"},
      {"alice\n", "secret",
       "Login failed: user name contains a carriage return, line feed or NUL byte, which cannot be sent to the "
       "server"},
  };
  for (const Case& c : cases) {
    Fake server({Fake::send("* OK ready")});
    ImapClient account = server.account();
    account.username = c.user;
    account.password = c.password;
    Result<ImapSession> r = sign_in(account);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), c.error);
    // Not even the tag or the word LOGIN may have gone out, so the check has to come before the
    // command is begun.
    EXPECT_EQ(server.received(), "");
  }
}

TEST(ImapXoauth2, DovecotAcceptsTheTokenAndRefusesAWrongOneInBothWordings) {
  Dovecot server;
  Result<ImapSession> ok = sign_in(server.account("alice", false, true));
  ASSERT_TRUE(ok.ok()) << ok.error_text();
  EXPECT_TRUE(ok->logout().ok());

  ImapClient expired = server.account("alice", false, true);
  expired.password = "expired-token";
  Result<ImapSession> plain = sign_in(expired);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error_text(), "OAuth2 Login failed: No response: Authentication failed.");

  // The refresh token is the one difference between the two attempts: with it set, the refusal
  // gains the hint about expiry. The doubled full stop below is expected, since Dovecot's text
  // already ends in one.
  expired.refresh_token = "refresh";
  Result<ImapSession> with_refresh = sign_in(expired);
  ASSERT_FALSE(with_refresh.ok());
  EXPECT_EQ(with_refresh.error_text(),
            "OAuth2 Login failed: No response: Authentication failed.. Token might be expired.");
}

// The AUTHENTICATE line carries no credentials; they wait for the server's continuation request.
// LOGOUT then has tag 2, so the whole exchange used up a single tag.
TEST(ImapXoauth2, CredentialsAnswerTheFirstContinuationByteForByte) {
  Fake server({Fake::send("* OK ready"), Fake::expect("1 AUTHENTICATE XOAUTH2"), Fake::send("+ "),
               Fake::expect("dXNlcj1hbGljZQFhdXRoPUJlYXJlciB5YTI5LnRvay9lbis9AQE="),
               Fake::send("* CAPABILITY IMAP4rev1"), Fake::send("1 OK signed in"), Fake::expect("2 LOGOUT"),
               Fake::send("* BYE logging out"), Fake::send("2 OK bye")});
  ImapClient account = server.account();
  // Slash, plus and equals also occur in base64 output. A token mistaken for text already encoded
  // would not give the expected line.
  account.password = "ya29.tok/en+=";
  account.client_id = "client";
  Result<ImapSession> r = sign_in(account);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_TRUE(r->logout().ok());
  EXPECT_EQ(server.problems(), std::vector<std::string>{});
}

// The first continuation gets the credentials, the next three get an empty line each, and the
// fifth makes the client give up. Without such a bound, a server that keeps sending continuations
// would hold the sign-in in a loop.
TEST(ImapXoauth2, LaterContinuationsGetEmptyLinesThreeTimesAtMost) {
  Fake server({Fake::send("* OK ready"), Fake::expect("1 AUTHENTICATE XOAUTH2"), Fake::send("+ "),
               Fake::read(), Fake::send("+ eyJzdGF0dXMiOiI0MDEifQ=="), Fake::expect(""), Fake::send("+ "),
               Fake::expect(""), Fake::send("+ "), Fake::expect(""), Fake::send("+ ")});
  ImapClient account = server.account();
  account.tenant_id = "common";
  Result<ImapSession> r = sign_in(account);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(),
            "OAuth2 Login failed: the server kept asking for more after the credentials were refused");
  EXPECT_EQ(server.problems(), std::vector<std::string>{});
  // Nothing after the third empty line: the connection was dropped.
  const std::string got = server.received();
  // Six bytes are three CRLF pairs, so the output ends in empty lines, with no text such as a
  // LOGOUT behind them.
  EXPECT_EQ(got.substr(got.size() - 6), "\r\n\r\n\r\n");
}

TEST(ImapXoauth2, SeparatorByteInUserOrTokenIsRefusedBeforeAnythingIsSent) {
  // XOAUTH2 separates its fields with 0x01, so that byte inside a value would start a new field.
  // The literal is split before "en" because a hex escape takes in every hex digit that follows,
  // and e is one; the i in "al\x01ice" is not.
  for (const auto& [user, token, what] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"alice", "tok\x01" "en", "access token"}, {"al\x01ice", "token", "user name"},
           {"alice", "tok\r\nen", "access token"}}) {
    Fake server({Fake::send("* OK ready")});
    ImapClient account = server.account();
    account.username = user;
    account.password = token;
    account.client_id = "client";
    Result<ImapSession> r = sign_in(account);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "OAuth2 Login failed: " + what +
                                  " contains a carriage return, line feed, NUL or 0x01 byte, which cannot be sent "
                                  "to the server");
    EXPECT_EQ(server.received(), "");
  }
}

TEST(ImapSignInChoice, OnlyTenantAndClientIdDecideBetweenLoginAndXoauth2) {
  struct Case {
    std::string name;
    std::optional<std::string> tenant, client, secret, refresh;
    bool xoauth2;
  };
  // What counts is whether the tenant or client id is set, not what it holds: an empty string
  // still selects XOAUTH2. A client secret and a refresh token without either of them leave the
  // account on LOGIN.
  const std::vector<Case> cases = {
      {"password account", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"client secret alone", std::nullopt, std::nullopt, "secret", "refresh", false},
      {"empty tenant", "", std::nullopt, std::nullopt, std::nullopt, true},
      {"empty client id", std::nullopt, "", std::nullopt, std::nullopt, true},
      {"client id without tenant (Yahoo)", std::nullopt, "yahoo-client", "s", std::nullopt, true},
      {"marker tenant (Google)", "google", "google-client", "s", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server refuses whatever comes first, so one script serves both methods and the choice is
    // read from the first line sent and the error's prefix.
    Fake server({Fake::send("* OK ready"), Fake::read(), Fake::send("1 NO refused")});
    ImapClient account = server.account();
    account.tenant_id = c.tenant;
    account.client_id = c.client;
    account.client_secret = c.secret;
    account.refresh_token = c.refresh;
    Result<ImapSession> r = sign_in(account);
    ASSERT_FALSE(r.ok());
    const std::string first_line = server.received().substr(0, server.received().find("\r\n"));
    if (c.xoauth2) {
      EXPECT_EQ(first_line, "1 AUTHENTICATE XOAUTH2");
      EXPECT_TRUE(r.error_text().rfind("OAuth2 Login failed: ", 0) == 0) << r.error_text();
    } else {
      EXPECT_EQ(first_line, "1 LOGIN alice secret");
      EXPECT_EQ(r.error_text(), "Login failed: No response: refused");
    }
  }
}

TEST(ImapLogin, BrokenServersEndTheSignInWithTheLibrarysText) {
  struct Case {
    std::string name;
    std::vector<Fake::Step> script;
    std::string error;
  };
  // The closed and the silent script differ only in the final close step: one ends with the
  // connection lost at once, the other by running into the io limit.
  const std::vector<Case> cases = {
      {"BYE greeting", {Fake::send("* BYE too many connections")},
       "Login failed: The server refused the connection: too many connections"},
      {"closed after the greeting", {Fake::send("* OK ready"), Fake::read(), Fake::close()},
       "Login failed: Connection lost: the server closed the connection"},
      {"silent after LOGIN", {Fake::send("* OK ready"), Fake::read()},
       "Login failed: Connection lost: timed out after 300 ms"},
      {"BAD answer", {Fake::send("* OK ready"), Fake::read(), Fake::send("1 BAD what")},
       "Login failed: Bad response: what"},
  };
  ConnectLimits limits;
  // The expected text of the silent case quotes this value, so the two must change together. A
  // short limit also keeps that case from slowing the test.
  limits.io = 300ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake server(c.script);
    Result<ImapSession> r = sign_in(server.account(), limits);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), c.error);
  }
}

}  // namespace
}  // namespace vo::test
