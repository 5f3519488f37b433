// The Dovecot fixture itself: it starts, seeds and reads back what every
// IMAP test relies on, also with two instances side by side.
#include <gtest/gtest.h>

#include "support/dovecot.h"
#include "support/loopback.h"

namespace vo::test {
namespace {

TEST(DovecotFixture, SeedsAndReadsBackMessagesWithFlagsAndInternalDate) {
  Dovecot server;
  server.create_mailbox("Work/Reports");
  const std::string message = "From: a@example.org\r\nSubject: Hi\r\n\r\nBody\r\n";
  server.append("Work/Reports", message, {"\\Seen", "\\Flagged"}, "17-Jul-2024 10:00:00 +0000");
  server.append("Work/Reports", message);

  auto messages = server.messages("Work/Reports");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].raw, message);
  EXPECT_EQ(messages[0].internal_date, "17-Jul-2024 10:00:00 +0000");
  EXPECT_EQ(messages[0].flags, (std::vector<std::string>{"\\Flagged", "\\Seen"}));
  EXPECT_TRUE(messages[1].flags.empty());
  EXPECT_LT(messages[0].uid, messages[1].uid);

  auto names = server.mailboxes();
  EXPECT_NE(std::find(names.begin(), names.end(), "Work/Reports"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "INBOX"), names.end());
}

TEST(DovecotFixture, TwoInstancesWithDifferentSeparatorsRunAtOnce) {
  Dovecot slash;
  Dovecot dot(DovecotOptions{.separator = '.'});
  EXPECT_NE(slash.plain_port(), dot.plain_port());
  dot.create_mailbox("Archive.2024");
  slash.create_mailbox("Archive/2024");
  auto dot_names = dot.mailboxes();
  EXPECT_NE(std::find(dot_names.begin(), dot_names.end(), "Archive.2024"), dot_names.end());
  auto slash_names = slash.mailboxes();
  EXPECT_NE(std::find(slash_names.begin(), slash_names.end(), "Archive/2024"), slash_names.end());
}

TEST(DovecotFixture, UsersAddedLaterCanSignIn) {
  Dovecot server;
  server.add_user({"bob", "pw\"with\\quote", std::nullopt});
  server.create_mailbox("Bobs", "bob");
  auto names = server.mailboxes("bob");
  EXPECT_NE(std::find(names.begin(), names.end(), "Bobs"), names.end());
}

TEST(DovecotFixture, StopsItsServerOnDestruction) {
  std::uint16_t port = 0;
  {
    Dovecot server;
    port = server.plain_port();
  }
  EXPECT_THROW(LineSocket::connect(port), std::runtime_error);
}

}  // namespace
}  // namespace vo::test
