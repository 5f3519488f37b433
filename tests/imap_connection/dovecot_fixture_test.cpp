// The Dovecot fixture itself: it starts, seeds and reads back what every
// IMAP test relies on, also with two instances side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "support/dovecot.h"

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

// Processes of the process group `group` that still run (zombies left
// out: they wait only for whoever reaps them).
std::vector<pid_t> live_members(pid_t group) {
  std::vector<pid_t> live;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    if (fields >> state >> ppid >> pgrp && pgrp == group && state != 'Z') live.push_back(std::stoi(name));
  }
  return live;
}

// What the fixture owns goes with it: every process of its server and its
// directory. Its ports are not checked: another test's server may take a
// freed port at once.
TEST(DovecotFixture, StopsItsServerOnDestruction) {
  pid_t master = -1;
  std::filesystem::path dir;
  {
    Dovecot server;
    master = server.master_pid();
    dir = server.dir();
    ASSERT_GT(master, 0);
    ASSERT_FALSE(live_members(master).empty());
    ASSERT_TRUE(std::filesystem::exists(dir));
  }
  // SIGKILL is delivered at once, but a process needs a moment to end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!live_members(master).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(live_members(master), std::vector<pid_t>{});
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace vo::test
