#include "transfer/mailbox_names.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(ModifiedUtf7, EncodesLikeRfc3501) {
  struct Case {
    std::string utf8;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"Backup 2024", "Backup 2024"},
      {"R&D", "R&-D"},
      {"&&", "&-&-"},
      // RFC 3501 5.1.3's own example.
      {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {"Entw\xC3\xBC rfe", "Entw&APw- rfe"},
      {"Caf\xC3\xA9", "Caf&AOk-"},
      // A run that needs a partial base64 group, then ASCII again.
      {"\xC3\xA4\xC3\xB6\xC3\xBCx", "&AOQA9gD8-x"},
      // Outside the BMP: a surrogate pair.
      {"\xF0\x9F\x93\xAB", "&2D3c6w-"},
      // Control characters are not printable ASCII.
      {"a\tb", "a&AAk-b"},
  };
  for (const auto& c : cases) {
    auto r = encode_modified_utf7(c.utf8);
    ASSERT_TRUE(r.ok()) << c.utf8;
    EXPECT_EQ(*r, c.encoded) << c.utf8;
  }
}

TEST(ModifiedUtf7, RefusesMalformedUtf8) {
  for (std::string bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(encode_modified_utf7(bad).ok());
  }
}

TEST(MailboxLabel, RefusesLineBreaksAndNul) {
  for (std::string bad : {std::string("Old\r\nA1 DELETE INBOX"), std::string("a\nb"), std::string("a\rb"),
                          std::string("a\0b", 3)}) {
    auto r = encode_mailbox_label(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "Invalid target label: it must not contain line breaks or NUL characters");
  }
  auto ok = encode_mailbox_label("Sicherung \xC3\x84lt");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "Sicherung &AMQ-lt");
}

TEST(TargetMailbox, NamingMatrix) {
  struct Case {
    std::string label;
    std::string folder;
    bool tree;
    MailboxDelimiters delims;
    std::string expected;
  };
  const Case cases[] = {
      {"Backup", "INBOX", true, {'/', '/'}, "Backup/INBOX"},
      {"", "INBOX", true, {'/', '/'}, "INBOX"},
      {"Backup", "INBOX", false, {'/', '/'}, "Backup"},
      {"", "INBOX", false, {'/', '/'}, ""},
      // Target delimiter ".": the join and the path follow it.
      {"Backup", "Work/2024/Q1", true, {'/', '.'}, "Backup.Work.2024.Q1"},
      {"", "Work/2024", true, {'/', '.'}, "Work.2024"},
      {"Backup", "Work/2024", false, {'/', '.'}, "Backup"},
      // Source delimiter ".", target "/".
      {"Old", "INBOX.Sent", true, {'.', '/'}, "Old/INBOX/Sent"},
      // Same delimiter on both sides: unchanged.
      {"Old", "INBOX.Sent", true, {'.', '.'}, "Old.INBOX.Sent"},
      // A flat target (NIL): no translation, joined with "/".
      {"Old", "INBOX.Sent", true, {'.', std::nullopt}, "Old/INBOX.Sent"},
      // A flat source: nothing to translate.
      {"Old", "a/b", true, {std::nullopt, '.'}, "Old.a/b"},
      // Encoded runs are never touched by the translation.
      {"B", "&U,BTFw-/x", true, {',', '.'}, "B.&U,BTFw-/x"},
      {"B", "R&-D.x", true, {'.', '/'}, "B/R&-D/x"},
      // An "&" without its "-" begins no run: the name is taken as written.
      {"B", "R&D.x", true, {'.', '/'}, "B/R&D/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(target_mailbox_name(c.label, c.folder, c.tree, c.delims), c.expected)
        << c.label << " + " << c.folder << " tree=" << c.tree;
  }
}

}  // namespace
}  // namespace vo
