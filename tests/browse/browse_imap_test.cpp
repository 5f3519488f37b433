// The browsing reads against a real Dovecot on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imap_service/browse/folder_list.h"
#include "imap_service/browse/message_details.h"
#include "imap_service/browse/message_pages.h"
#include "imap_service/mime/mime_parts.h"
#include "support/dovecot.h"

namespace vo::test {
namespace {

// Calls the browsing functions directly and compares what they return with mail the test has just
// stored in its own Dovecot; the check of the virtual folder rows needs no server. The tests rely
// on a new mailbox numbering its messages from 1 in the order they are appended, so the message
// built here for i has UID i when it is the i-th one stored. Results are tested with ok() before
// they are read, and failures are checked by their error text. After the reads, several tests ask
// the server again to see that flags and messages are unchanged.
std::string numbered(int i) {
  return "From: sender" + std::to_string(i) + "@example.test\r\nSubject: Message " + std::to_string(i) +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nbody " + std::to_string(i) + "\r\n";
}

// The text and HTML versions sit in a multipart of their own (boundary "a") inside the outer one
// (boundary "m"), so a reader has to descend one level to find the bodies and come back up for the
// PDF.
const std::string kWithAttachment =
    "From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.test>\r\n"
    "Subject: report\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
    "--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n"
    "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>hello</p>\r\n"
    "--a--\r\n"
    "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
    "--m--\r\n";

// The comparison is exact, so a flag has to be given as the server writes it, backslash and case
// included.
bool has_flag(const StoredMessage& m, const std::string& flag) {
  return std::find(m.flags.begin(), m.flags.end(), flag) != m.flags.end();
}

std::vector<std::string> ids(const std::vector<EmailPreview>& page) {
  std::vector<std::string> out;
  for (const auto& p : page) out.push_back(p.id);
  return out;
}

// Counts down with both ends included, the order in which pages list messages: id_range(7, 3)
// gives 7, 6, 5, 4, 3.
std::vector<std::string> id_range(int from, int down_to) {
  std::vector<std::string> out;
  for (int i = from; i >= down_to; --i) out.push_back(std::to_string(i));
  return out;
}

TEST(BrowseFolders, ListsEveryMailboxWithCountsInServerOrder) {
  Dovecot server;
  // Only the child is created; its parent "Work" must still turn up in the list, and is checked
  // below.
  server.create_mailbox("Work/Projects");
  // The quotes have to be escaped wherever this name goes into an IMAP quoted string, both for
  // listing and for counting.
  server.create_mailbox("Say \"hi\"");
  server.create_mailbox("Entw&APw-rfe");  // "Entwürfe" in modified UTF-7
  server.append("INBOX", numbered(1));
  server.append("INBOX", numbered(2));
  server.append("Work/Projects", numbered(3));
  server.append("Say \"hi\"", numbered(4));

  auto folders = connect_and_fetch_folders(server.account());
  ASSERT_TRUE(folders.ok()) << folders.error_text();

  const auto listed = server.mailboxes();
  // Stops the test when the sizes differ, since the loop indexes both lists with the same i.
  ASSERT_EQ(folders->size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ((*folders)[i].id, listed[i]);
    // The name is the same text as the id, so a folder in modified UTF-7 is shown as the server
    // spells it, not decoded.
    EXPECT_EQ((*folders)[i].name, listed[i]);
    EXPECT_EQ((*folders)[i].delimiter, "/");
  }
  // Returns nullopt for a folder that is not listed, so an expected 0 also proves that the folder
  // is there.
  auto count_of = [&](const std::string& name) -> std::optional<std::uint32_t> {
    for (const auto& f : *folders)
      if (f.id == name) return f.count;
    return std::nullopt;
  };
  EXPECT_EQ(count_of("INBOX"), 2u);
  EXPECT_EQ(count_of("Work/Projects"), 1u);
  EXPECT_EQ(count_of("Work"), 0u);  // a parent that cannot be opened: STATUS fails, still listed
  EXPECT_EQ(count_of("Say \"hi\""), 1u);
  EXPECT_EQ(count_of("Entw&APw-rfe"), 0u);
}

TEST(BrowseFolders, VirtualRowsFollowTheProvider) {
  // Joins the rows into one string, so a single comparison covers which rows a host gets, their
  // names and their order.
  auto names = [](const std::string& host, std::optional<std::string> tenant = std::nullopt) {
    ImapClient account;
    account.host = host;
    account.tenant_id = std::move(tenant);
    std::string out;
    for (const auto& f : virtual_folder_entries(account)) {
      EXPECT_EQ(f.count, 0u);
      // These rows are no server mailboxes: they have no hierarchy delimiter, and their count
      // stays 0.
      EXPECT_EQ(f.delimiter, std::nullopt);
      out += f.id + "=" + f.name + " ";
    }
    return out;
  };
  const std::string all =
      "virtual_calendar=Calendar virtual_contacts=Contacts virtual_tasks=Tasks virtual_journals=Journals ";
  EXPECT_EQ(names("imap.gmail.com"), "virtual_calendar=Calendar virtual_contacts=Contacts virtual_tasks=Tasks ");
  EXPECT_EQ(names("imap.googlemail.com"), "virtual_calendar=Calendar virtual_contacts=Contacts virtual_tasks=Tasks ");
  EXPECT_EQ(names("imap.zoho.eu"), "virtual_calendar=Calendar virtual_contacts=Contacts ");
  EXPECT_EQ(names("outlook.office365.com"), all);
  // A host that is not recognised gets no virtual rows at all.
  EXPECT_EQ(names("imap.example.test"), "");
  EXPECT_EQ(names("IMAP.GMAIL.COM"), "");  // no case folding
  EXPECT_EQ(all_virtual_folder_entries().size(), 4u);
}

TEST(BrowsePages, PagesCountBackFromTheNewest) {
  Dovecot server;
  server.create_mailbox("Paging");
  server.create_mailbox("Empty");
  // 120 is no multiple of the page size 50, so the last page comes out short.
  for (int i = 1; i <= 120; ++i) server.append("Paging", numbered(i));
  const auto account = server.account();

  struct Case {
    std::uint32_t offset, limit;
    std::vector<std::string> ids;
  };
  // The offset counts from the newest message: offset 50 with limit 50 starts at 120 - 50 = 70 and
  // ends at 21. An offset of 120 or more gives an empty page, not an error. The two huge values
  // guard the 32-bit arithmetic: 120 - 4000000000 would wrap, and so would 10 + 4294967295, which
  // comes to 9.
  for (const auto& c : std::vector<Case>{{0, 50, id_range(120, 71)},
                                         {50, 50, id_range(70, 21)},
                                         {100, 50, id_range(20, 1)},
                                         {119, 50, {"1"}},
                                         {120, 50, {}},
                                         {4000000000u, 50, {}},
                                         {0, 0, {}},
                                         {10, 4294967295u, id_range(110, 1)}}) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " limit " << c.limit);
    auto page = fetch_emails(account, "Paging", c.offset, c.limit);
    ASSERT_TRUE(page.ok()) << page.error_text();
    EXPECT_EQ(ids(*page), c.ids);
  }

  auto first = fetch_emails(account, "Paging", 0, 1);
  ASSERT_TRUE(first.ok()) << first.error_text();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].from, "sender120@example.test");
  EXPECT_EQ((*first)[0].subject, "Message 120");
  EXPECT_EQ((*first)[0].date, "Mon, 1 Jan 2024 10:00:00 +0000");
  // The size is that of the whole message, header and line ends included.
  EXPECT_EQ((*first)[0].size, format_size(static_cast<std::uint32_t>(numbered(120).size())));

  // An empty mailbox is a success with no rows, whereas a folder that does not exist is an error
  // that names it.
  auto empty = fetch_emails(account, "Empty", 0, 50);
  ASSERT_TRUE(empty.ok()) << empty.error_text();
  EXPECT_TRUE(empty->empty());

  auto missing = fetch_emails(account, "No such folder", 0, 50);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error_text().find("No such folder"), std::string::npos) << missing.error_text();
}

TEST(BrowsePages, HeaderDefaultsDecodingAndSize) {
  Dovecot server;
  server.append("INBOX", "X-Nothing: here\r\n\r\nno sender, subject or date\r\n");
  // Here the Subject header is present but empty, unlike in the message before, which has none.
  server.append("INBOX", "From: a@example.test\r\nSubject:\r\n\r\nempty subject\r\n");
  const std::string head =
      "From: =?ISO-8859-1?Q?Ren=E9?= <r@example.test>\r\n"
      "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n\r\n";
  // Pads the message to exactly 2048 bytes, which must be shown as "2.0 KB".
  server.append("INBOX", head + std::string(2048 - head.size(), 'x'));

  auto page = fetch_emails(server.account(), "INBOX", 0, 50);
  ASSERT_TRUE(page.ok()) << page.error_text();
  ASSERT_EQ(page->size(), 3u);
  EXPECT_EQ((*page)[0].from, "Ren\xC3\xA9 <r@example.test>");
  // The literal is split because a hex escape takes every hex digit that follows: "\x9Fe" would be
  // read as one escape.
  EXPECT_EQ((*page)[0].subject, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ((*page)[0].size, "2.0 KB");
  // A subject that is empty stays empty; the placeholder is only for a missing header.
  EXPECT_EQ((*page)[1].subject, "");
  EXPECT_EQ((*page)[2].id, "1");
  EXPECT_EQ((*page)[2].from, "Unknown");
  EXPECT_EQ((*page)[2].subject, "(No Subject)");
  EXPECT_EQ((*page)[2].date, "");
  // Listing a page must not mark anything as read.
  EXPECT_EQ(server.messages("INBOX")[0].flags, std::vector<std::string>{});
}

// A message whose header block cannot be read still fills its place in
// the page (a short page stops the page from asking for older mail).
TEST(BrowsePages, UnreadableHeadersStillGiveTheirRow) {
  Dovecot server;
  // These take UIDs 1 to 3, the three odd messages below take 4 to 6, and numbered(7) gets UID 7
  // to match its number.
  for (int i = 1; i <= 3; ++i) server.append("INBOX", numbered(i));
  server.append("INBOX", "Dear reader,\r\nthis message has no header at all.\r\n");
  server.append("INBOX", "\x01\x02 binary junk\r\n\r\n");
  server.append("INBOX", "Subject: cut short\r\nthe body starts without a blank line\r\n");
  server.append("INBOX", numbered(7));

  auto page = fetch_emails(server.account(), "INBOX", 0, 5);
  ASSERT_TRUE(page.ok()) << page.error_text();
  // Five rows were asked for and five must come: 7 down to 3, with the odd ones in their places.
  EXPECT_EQ(ids(*page), id_range(7, 3));
  std::vector<std::string> rows;
  for (const auto& p : *page) rows.push_back(p.from + " | " + p.subject + " | " + p.date);
  // The message without a blank line after its header still yields its subject; the other two fall
  // back to the defaults.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "sender7@example.test | Message 7 | Mon, 1 Jan 2024 10:00:00 +0000",
                      "Unknown | cut short | ",
                      "Unknown | (No Subject) | ",
                      "Unknown | (No Subject) | ",
                      "sender3@example.test | Message 3 | Mon, 1 Jan 2024 10:00:00 +0000",
                  }));

  auto details = fetch_email_details(server.account(), "INBOX", "4");
  ASSERT_TRUE(details.ok()) << details.error_text();
  // With no header to split off, the whole text counts as the body.
  EXPECT_EQ(details->body_text, "Dear reader,\r\nthis message has no header at all.\r\n");
}

TEST(BrowseDetails, OpensMessageAndAttachmentWithoutMarkingSeen) {
  Dovecot server;
  server.create_mailbox("Reports");
  server.append("Reports", numbered(1));
  server.append("Reports", kWithAttachment);
  const auto account = server.account();

  auto details = fetch_email_details(account, "Reports", "2");
  ASSERT_TRUE(details.ok()) << details.error_text();
  // Both versions of the text fill their own fields, and only the PDF is listed as an attachment,
  // with its decoded size of 9 bytes.
  EXPECT_EQ(json_text(to_json(*details)),
            "{\"body_html\":\"<p>hello</p>\",\"body_text\":\"hello\","
            "\"attachments\":[{\"filename\":\"report.pdf\",\"mime_type\":\"application/pdf\",\"size\":9}]}");

  auto bytes = fetch_attachment_bytes(account, "Reports", "2", "report.pdf");
  ASSERT_TRUE(bytes.ok()) << bytes.error_text();
  EXPECT_EQ(*bytes, "%PDF-1.4\n");

  // Opening the details and fetching the attachment both read message 2, and neither may set
  // \Seen.
  for (const auto& m : server.messages("Reports")) EXPECT_FALSE(has_flag(m, "\\Seen")) << m.uid;

  auto plain = fetch_email_details(account, "Reports", "1");
  ASSERT_TRUE(plain.ok()) << plain.error_text();
  // The line end stays in this body because the message is not multipart; in "hello" above it
  // belonged to the boundary that follows.
  EXPECT_EQ(json_text(to_json(*plain)), "{\"body_html\":null,\"body_text\":\"body 1\\r\\n\",\"attachments\":[]}");
}

TEST(BrowseDetails, RefusalsAndMissingThings) {
  Dovecot server;
  server.append("INBOX", kWithAttachment);
  server.append("INBOX", numbered(2));
  const auto account = server.account();

  // Only a plain UID reaches the server; sets and ranges would name other
  // messages.
  for (const char* uid : {"3", "0", "", "1:*", "1,2", "*", "-1", "+1", " 1", "4294967296", "abc"}) {
    SCOPED_TRACE(uid);
    // INBOX holds UIDs 1 and 2, so "3" is well formed but matches nothing, and 4294967296 is one
    // more than 32 bits can hold and would wrap to 0. Both reads must give the same answer for all
    // of these.
    auto d = fetch_email_details(account, "INBOX", uid);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error_text(), "Message not found");
    auto b = fetch_attachment_bytes(account, "INBOX", uid, "report.pdf");
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error_text(), "Message not found");
  }
  // Leading zeros do not matter: this is read as UID 1.
  EXPECT_TRUE(fetch_email_details(account, "INBOX", "0001").ok());

  // Attachment names are matched exactly, case included.
  auto other = fetch_attachment_bytes(account, "INBOX", "1", "REPORT.pdf");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error_text(), "Attachment not found: REPORT.pdf");

  auto bad_folder = fetch_email_details(account, "Nope", "1");
  ASSERT_FALSE(bad_folder.ok());
  EXPECT_NE(bad_folder.error_text().find("Nope"), std::string::npos) << bad_folder.error_text();

  // A line break ends an IMAP command, so this name, sent as it stands, would start a second
  // command that deletes the mailbox. The read has to fail, and INBOX must still hold its two
  // messages.
  auto injected = fetch_email_details(account, "INBOX\r\nA1 DELETE INBOX", "1");
  ASSERT_FALSE(injected.ok());
  EXPECT_EQ(server.messages("INBOX").size(), 2u);

  auto wrong = account;
  wrong.password = "not the password";
  auto denied = fetch_email_details(wrong, "INBOX", "1");
  ASSERT_FALSE(denied.ok());
  // Only the start of the message is compared; the text after it is left open.
  EXPECT_EQ(denied.error_text().rfind("Login failed: ", 0), 0u) << denied.error_text();
}

}  // namespace
}  // namespace vo::test
