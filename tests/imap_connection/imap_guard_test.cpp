// The command-text guard: which bytes may not go into an IMAP command, and
// that the refusal never repeats the (possibly secret) text.
#include <gtest/gtest.h>

#include "imap_service/imap/imap_guard.h"

namespace vo {
namespace {

using namespace std::string_view_literals;

TEST(CommandTextGuard, RefusesLineBreaksAndNulOnlyAndNeverEchoesTheText) {
  struct Case {
    std::string_view text;
    bool command_ok, xoauth2_ok;
  };
  const Case cases[] = {
      {"INBOX"sv, true, true},
      {""sv, true, true},
      {"Sent \"Items\" \\ Ärger\t"sv, true, true},
      {"secret\r"sv, false, false},
      {"a\nb"sv, false, false},
      {"a\0b"sv, false, false},
      {"tok\x01" "en"sv, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Result<void> command = check_command_text("password", c.text);
    Result<void> xoauth2 = check_xoauth2_text("access token", c.text);
    EXPECT_EQ(command.ok(), c.command_ok);
    EXPECT_EQ(xoauth2.ok(), c.xoauth2_ok);
    if (!command.ok() && !c.text.empty()) {
      EXPECT_EQ(command.error_text().rfind("password contains ", 0), 0u);
      EXPECT_EQ(command.error_text().find(c.text.substr(0, 3)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vo
