// The five account browsing commands through vantorel-cmd against Dovecot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/json_text.h"

#include "support/dovecot.h"
#include "support/process.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Runs the vantorel-cmd binary as a child process, feeds it one request per line on standard input
// and compares its printed answers, one "ok" or "err" line for each request, with exact text. Each
// test fills its own Dovecot with raw messages first, so counts, UIDs and sizes are known.
// Downloads go to a temporary directory passed in XDG_DOWNLOAD_DIR, and the tests then read the
// files there to see which were written and which were left alone. A failed request shows only in
// its answer line: the process still exits with 0.
const std::string kMessage =
    "From: a@example.test\r\n"
    "Subject: files\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
    "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
    "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"empty.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n\r\n"
    "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a/b/c.txt\"\r\n\r\nnested name\r\n"
    "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"..\"\r\n\r\nup\r\n"
    "--m--\r\n";

// Gives the connection fields without the enclosing braces, so that a test can append its own
// fields, such as the folder or UID, before it closes the object.
std::string connection(const Dovecot& server, const std::string& password = "secret") {
  return "\"server\":\"127.0.0.1\",\"port\":" + std::to_string(server.plain_port()) +
         ",\"user\":\"alice\",\"pass\":\"" + password + "\",\"useSsl\":false";
}

TEST(BrowseCommands, LoginListsFoldersAsRecords) {
  Dovecot server;
  server.create_mailbox("Archive");
  server.create_mailbox("Work/Projects");
  server.append("INBOX", kMessage);
  server.append("INBOX", kMessage);
  server.append("Work/Projects", kMessage);

  // Both logins go into one run: the second has a wrong password and must fail without spoiling
  // the first answer or the exit code.
  auto r = run_process({bin_path("vantorel-cmd")},
                       "login_imap {" + connection(server) + "}\n" +
                           "login_imap {" + connection(server, "wrong") + "}\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Dovecot lists in its storage's order, which the file system decides;
  // the answer must follow the server's order whatever it is.
  const std::map<std::string, int> counts = {{"INBOX", 2}, {"Archive", 0}, {"Work", 0}, {"Work/Projects", 1}};
  std::string ok = "ok [";
  for (const auto& name : server.mailboxes()) {
    // "ok [" is four characters long, so a comma is added only from the second record on.
    if (ok.size() > 4) ok += ",";
    // at() throws for a mailbox that is not in the table, so a folder nobody expected fails the
    // test instead of being given a count of 0.
    ok += "{\"id\":\"" + name + "\",\"name\":\"" + name + "\",\"count\":" + std::to_string(counts.at(name)) +
          ",\"delimiter\":\"/\"}";
  }
  ok += "]\n";
  // This has to be an ASSERT: it stops the test when the output is shorter than the expected line,
  // where the substr(ok.size()) below would throw.
  ASSERT_EQ(r.out.substr(0, ok.size()), ok) << r.out;
  EXPECT_EQ(r.out.substr(ok.size()).rfind("err Login failed: ", 0), 0u) << r.out;
}

TEST(BrowseCommands, PagesDetailsPreviewAndDownload) {
  Dovecot server;
  server.append("INBOX", kMessage);
  TempDir downloads;
  // The name is already taken, so the download of report.pdf has to go to "report (2).pdf".
  std::ofstream(downloads.path() / "report.pdf") << "an older file that is longer than the new one";

  // The requests also carry a refresh token, and the password login must work all the same.
  const std::string c = connection(server) + ",\"refreshToken\":\"ignored\"";
  auto r = run_process({bin_path("vantorel-cmd")},
                       "fetch_emails {" + c + ",\"folder\":\"INBOX\",\"offset\":0,\"limit\":50}\n" +
                           "fetch_email_details {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\"}\n" +
                           "get_attachment_preview {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\",\"filename\":\"report.pdf\"}\n" +
                           "get_attachment_preview {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\",\"filename\":\"empty.bin\"}\n" +
                           "get_attachment_preview {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\",\"filename\":\"x.pdf\"}\n" +
                           "download_attachment {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\",\"filename\":\"report.pdf\"}\n" +
                           "download_attachment {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\",\"filename\":\"a/b/c.txt\"}\n" +
                           "download_attachment {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\",\"filename\":\"..\"}\n" +
                           "download_attachment {" + c + ",\"folder\":\"INBOX\",\"uid\":\"1\",\"filename\":\"dir/\"}\n",
                       {{"XDG_DOWNLOAD_DIR", downloads.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string dir = downloads.path().string();
  // The page gives the size of the whole raw message, the details give decoded sizes: the 12
  // base64 characters of report.pdf make 9 bytes, and "nested name" counts 11 because the line
  // break before a boundary belongs to the boundary. An empty attachment previews as an empty
  // string, which differs from the error for an unknown name. "a/b/c.txt" is saved under its last
  // component. No part is called "dir/", yet the answer is "Cannot save" and not "not found", so
  // the refusal of the name comes first.
  EXPECT_EQ(r.out,
            "ok [{\"id\":\"1\",\"from\":\"a@example.test\",\"subject\":\"files\",\"date\":\"\",\"size\":\"" +
                std::to_string(kMessage.size()) +
                " B\"}]\n"
                "ok {\"body_html\":null,\"body_text\":\"see attached\",\"attachments\":["
                "{\"filename\":\"report.pdf\",\"mime_type\":\"application/pdf\",\"size\":9},"
                "{\"filename\":\"empty.bin\",\"mime_type\":\"application/octet-stream\",\"size\":0},"
                "{\"filename\":\"a/b/c.txt\",\"mime_type\":\"text/plain\",\"size\":11},"
                "{\"filename\":\"..\",\"mime_type\":\"text/plain\",\"size\":2}]}\n"
                "ok \"JVBERi0xLjQK\"\n"
                "ok \"\"\n"
                "err Attachment not found: x.pdf\n"
                "ok \"" + dir + "/report (2).pdf\"\n"
                "ok \"" + dir + "/c.txt\"\n"
                "err Cannot save an attachment named \"..\"\n"
                "err Cannot save an attachment named \"dir/\"\n");
  // The user's own file of that name is kept.
  EXPECT_EQ(read_file(downloads.path() / "report.pdf"), "an older file that is longer than the new one");
  // The file holds the decoded bytes, not the base64 text that the preview returns.
  EXPECT_EQ(read_file(downloads.path() / "report (2).pdf"), "%PDF-1.4\n");
  EXPECT_EQ(read_file(downloads.path() / "c.txt"), "nested name");
  // Only these files: no temporary left behind, nothing written above.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads.path()), fs::directory_iterator()), 3);
  EXPECT_FALSE(fs::exists(downloads.path().parent_path() / "up"));
  // An IMAP fetch of a body sets \Seen unless it peeks, so empty flags show that details, previews
  // and downloads all left the message unread.
  for (const auto& m : server.messages("INBOX")) EXPECT_TRUE(m.flags.empty()) << m.uid;
}

// Names a message may declare, and the name written to Downloads: direction
// controls cannot make an .exe look like a pdf, control characters go, and
// a name already there (also from an earlier download) gets the next free
// number.
TEST(BrowseCommands, DownloadsWriteTheNextFreeNameWithoutHiddenControls) {
  // Each pair is the declared name and the file name expected for it. The order matters:
  // "notes.txt" and "notes (2).txt" exist beforehand, so the first request gets (3) and the second
  // finds that taken and gets (4). The leading dot of ".profile" does not start an extension, so
  // the number goes at the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"\u2067cod.\u2069scr\u200F\u200E\u061C\u202A\u202B\u202C\u202D\u2066\u2068x.txt", "cod.scrx.txt"},
      {"tab\tline\x7F\u0085end.txt", "tablineend.txt"},
      {"notes.txt", "notes (3).txt"},
      {"notes.txt", "notes (4).txt"},
      {".profile", ".profile (2)"},
  };
  std::string message =
      "From: a@example.test\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
  std::string percent;
  for (const auto& [declared, written] : cases) {
    std::string encoded;
    // The bytes are read as unsigned because isalnum is undefined for negative values and %02X
    // would print them with extra digits. U+202E, for example, becomes %E2%80%AE.
    for (unsigned char ch : declared) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      encoded += std::isalnum(ch) || ch == '.' ? std::string(1, static_cast<char>(ch)) : std::string(hex);
    }
    // The body of each part is the file name expected for it, which lets the check at the end tell
    // from which part a file was filled.
    message += "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename*=UTF-8''" +
               encoded + "\r\n\r\n" + written + "\r\n";
  }
  message += "--m--\r\n";
  Dovecot server;
  server.append("INBOX", message);
  TempDir downloads;
  std::ofstream(downloads.path() / "notes.txt") << "mine";
  std::ofstream(downloads.path() / "notes (2).txt") << "mine too";
  std::ofstream(downloads.path() / ".profile") << "my settings";

  // One request per run: the runner runs the lines of one run side by side.
  std::string out;
  for (const auto& [declared, written] : cases) {
    // The request names the attachment as declared, controls included; only the name of the
    // written file is cleaned.
    const std::string request = "download_attachment {" + connection(server) +
                                R"(,"folder":"INBOX","uid":"1","filename":)" + json_text(ojson(declared)) + "}\n";
    // Each run has ended before the next begins, so a later download sees the files of the earlier
    // ones.
    auto r = run_process({bin_path("vantorel-cmd")}, request, {{"XDG_DOWNLOAD_DIR", downloads.path().string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    out += r.out;
  }
  std::string want;
  for (const auto& [declared, written] : cases) want += "ok \"" + downloads.path().string() + "/" + written + "\"\n";
  EXPECT_EQ(out, want);
  // Each file holds its attachment (a declared name twice: the first such part).
  for (const auto& [declared, written] : cases) {
    // Looks up the first part with this declared name, since that is the one a download returns.
    // "notes (4).txt" therefore holds the text "notes (3).txt", the body of the first of the two
    // parts.
    const auto part = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.first == declared; });
    std::string content = read_file(downloads.path() / written);
    // Drops line ends at the end of the file before comparing. If nothing else is in it, npos + 1
    // is 0 and the result is empty.
    EXPECT_EQ(content.substr(0, content.find_last_not_of("\r\n") + 1), part->second) << written;
  }
  EXPECT_EQ(read_file(downloads.path() / "notes.txt"), "mine");
  EXPECT_EQ(read_file(downloads.path() / "notes (2).txt"), "mine too");
  EXPECT_EQ(read_file(downloads.path() / ".profile"), "my settings");
}

}  // namespace
}  // namespace vo::test
