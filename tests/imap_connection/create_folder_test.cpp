// CREATE on the store and how a session ends: LOGOUT only when asked for,
// and a crafted mailbox name never reaching the server.
#include <gtest/gtest.h>

#include <algorithm>

#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_store.h"
#include "support/dovecot.h"
#include "support/fake_imap.h"

namespace vo::test {
namespace {

using Fake = FakeImap;

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// CREATE on a signed-in store, then LOGOUT, as the migration makes its
// target mailboxes.
Result<void> create_and_log_out(const ImapClient& account, const std::string& name) {
  // Opening the store already connects and signs in, so a bad password comes back from here
  // unchanged and no CREATE is sent.
  auto store = ImapStore::open(account);
  if (!store) return store.error();
  // A tagged NO to CREATE does not count as a failure here, so the flow goes on and the result of
  // LOGOUT becomes the result of the whole call. A name refused on the client's side does fail,
  // and returns before LOGOUT is sent.
  if (auto made = store->create_quietly(name); !made) return made;
  return store->logout();
}

TEST(ImapCreateFolder, CreatesAMailboxAndSucceedsWhenItExistsAlready) {
  Dovecot server;
  const ImapClient account = server.account();
  Result<void> first = create_and_log_out(account, "Projects/2024");
  ASSERT_TRUE(first.ok()) << first.error_text();
  EXPECT_TRUE(has(server.mailboxes(), "Projects/2024"));
  // The second call signs in afresh, so its success rests on the mailbox the server already holds,
  // not on anything remembered by the first session.
  Result<void> again = create_and_log_out(account, "Projects/2024");
  EXPECT_TRUE(again.ok()) << again.error_text();
}

TEST(ImapCreateFolder, SignInErrorsComeBackAsTheyAre) {
  Dovecot server;
  ImapClient account = server.account();
  account.password = "wrong";
  Result<void> r = create_and_log_out(account, "Anything");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Login failed: No response: Authentication failed.");
  EXPECT_EQ(r.error().grade, Grade::SignIn);
  EXPECT_EQ(r.error().scope, Scope::Account);
  EXPECT_FALSE(r.error().temporary());
}

TEST(ImapCreateFolder, MailboxNameWithALineBreakIsRefusedWithNothingSent) {
  Dovecot server;
  server.create_mailbox("Keep");
  // Pasted between quotes into CREATE, this name would close the quote, end the line and start a
  // second command: CREATE "Evil" followed by 2 DELETE "Keep", the closing quote supplied by the
  // client itself.
  const std::string crafted = "Evil\"\r\n2 DELETE \"Keep";
  Result<void> r = create_and_log_out(server.account(), crafted);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(),
            "mailbox name contains a carriage return, line feed or NUL byte, which cannot be sent to the server");
  EXPECT_TRUE(has(server.mailboxes(), "Keep"));

  // Dovecot shows only that Keep survived. The scripted server records the bytes, which proves
  // that neither CREATE nor LOGOUT followed the sign-in.
  Fake fake({Fake::send("* OK ready"), Fake::expect("1 LOGIN alice secret"), Fake::send("1 OK in")});
  EXPECT_FALSE(create_and_log_out(fake.account(), crafted).ok());
  EXPECT_EQ(fake.received(), "1 LOGIN alice secret\r\n");
}

TEST(ImapCreateFolder, RefusedCreateIsIgnoredButARefusedLogoutFails) {
  // Tags count up through the session: 1 for LOGIN, 2 for CREATE, 3 for LOGOUT. Both later
  // commands get a NO, and only the text of the third may reach the caller.
  Fake server({Fake::send("* OK ready"), Fake::expect("1 LOGIN alice secret"), Fake::send("1 OK in"),
               Fake::expect("2 CREATE Box"), Fake::send("2 NO [ALREADYEXISTS] exists"), Fake::expect("3 LOGOUT"),
               Fake::send("3 NO not now")});
  Result<void> r = create_and_log_out(server.account(), "Box");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "No response: not now");
  EXPECT_EQ(server.problems(), std::vector<std::string>{});
}

TEST(ImapSession, DroppingASessionClosesTheSocketWithoutLogout) {
  Fake server({Fake::send("* OK ready"), Fake::expect("1 LOGIN alice secret"), Fake::send("1 OK in")});
  {
    // The inner block destroys the session and both results before the received bytes are
    // compared, so a LOGOUT sent by a destructor would show up.
    const ImapClient account = server.account();
    Result<ImapSession> client = account.connect();
    ASSERT_TRUE(client.ok()) << client.error_text();
    Result<ImapSession> session = account.private_login(std::move(client).value());
    ASSERT_TRUE(session.ok()) << session.error_text();
    ImapSession moved = std::move(session).value();  // the moved-from one must not end anything
  }
  EXPECT_EQ(server.received(), "1 LOGIN alice secret\r\n");
  EXPECT_EQ(server.problems(), std::vector<std::string>{});
}

TEST(ImapSession, LogoutIsSentOnceAndTheSessionIsClosedAfterwards) {
  // An untagged BYE ahead of the tagged OK is the normal course of a LOGOUT and must not be taken
  // for a lost connection.
  Fake server({Fake::send("* OK ready"), Fake::expect("1 LOGIN alice secret"), Fake::send("1 OK in"),
               Fake::expect("2 LOGOUT"), Fake::send("* BYE logging out"), Fake::send("2 OK bye")});
  const ImapClient account = server.account();
  Result<ImapSession> client = account.connect();
  ASSERT_TRUE(client.ok()) << client.error_text();
  Result<ImapSession> session = account.private_login(std::move(client).value());
  ASSERT_TRUE(session.ok()) << session.error_text();
  EXPECT_TRUE(session->logout().ok());
  EXPECT_EQ(session->raw(), nullptr);
  // The second call has to fail without sending anything, as the session gave up its handle in the
  // first.
  EXPECT_FALSE(session->logout().ok());
  EXPECT_EQ(server.problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vo::test
