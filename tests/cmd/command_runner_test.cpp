/*
 * Runs the vantorel-cmd program as a child process and checks its exit code and the answers it
 * prints. Requests reach it in two ways: as lines on standard input, a command name followed by
 * optional JSON, or as one command given in the program's arguments. An answer is one line on
 * standard output that begins with "ok" or "err". The last test also needs root, a running Dovecot
 * and a private hosts file, and is skipped without root.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "support/dovecot.h"
#include "support/process.h"

namespace vo::test {
namespace {

// Seven requests give six answers: exit_app is answered and then ends the program, so the request
// after it gets nothing. "Exit_App" is refused because command names are case-sensitive.
TEST(CommandRunner, AnswersInRequestOrderAndEndsOnExit) {
  TempDir home;
  auto r = run_process({bin_path("vantorel-cmd")},
                       "Exit_App {}\n"
                       "login_imap {\"server\":\"h\",\"user\":\"u\",\"pass\":\"p\",\"useSsl\":true}\n"
                       "pause_migration {}\n"
                       "get_current_progress\n"
                       "minimize_to_tray {}\n"
                       "exit_app {}\n"
                       "get_current_progress {}\n",
                       {{"HOME", home.path().string()}, {"VANTOREL_PRODUCT_PAGE_URL", "https://example.test/orrivel.html"}});
  // Refused requests leave the exit code at 0; errors show only in the answer lines.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "err Command Exit_App not found\n"
            "err invalid args `port` for command `login_imap`: command login_imap missing required key port\n"
            "ok null\n"
            "ok {\"current\":0,\"total\":0,\"folder\":\"\",\"is_running\":false}\n"
            "ok null\n"
            "ok null\n");
  EXPECT_NE(r.err.find("window hide main"), std::string::npos) << r.err;
}

TEST(CommandRunner, OneRequestFromArguments) {
  auto r = run_process({bin_path("vantorel-cmd"), "stop_migration"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ok null\n");
  // Column 2 in the answer is the "o" right after the brace, where a quoted key had to begin.
  auto bad = run_process({bin_path("vantorel-cmd"), "get_current_progress", "{oops"});
  EXPECT_EQ(bad.out, "err invalid args for command `get_current_progress`: key must be a string at line 1 column 2\n");
}

// "localhost" names ::1 first and 127.0.0.1 second (the usual hosts file
// of a desktop), and the server listens on 127.0.0.1 only: ::1 refuses,
// the next address answers. The hosts file is the runner's own, in a mount
// namespace of its own (root only).
TEST(CommandRunner, AHostNameIsTriedOnEachOfItsAddresses) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private hosts file needs root";
  Dovecot server(DovecotOptions{.ipv6_loopback = false});
  TempDir dir;
  const auto hosts = dir.path() / "hosts";
  std::ofstream(hosts) << "::1 localhost\n127.0.0.1 localhost\n";
  const std::string login = R"({"server":"localhost","port":)" + std::to_string(server.plain_port()) +
                            R"(,"user":"alice","pass":"secret","useSsl":false})";
  // After sh -c, the first argument becomes $0, here the hosts file, and the rest become "$@". The
  // exec replaces the shell, so the exit code and output are those of vantorel-cmd.
  auto r = run_process({"unshare", "--mount", "--", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                        hosts.string(), bin_path("vantorel-cmd"), "login_imap", login});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ok [", 0), 0u) << r.out << r.err;
  EXPECT_NE(r.out.find("\"INBOX\""), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vo::test
