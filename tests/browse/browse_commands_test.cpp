// The five account browsing commands through vantorel-cmd against Dovecot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/dovecot.h"
#include "support/process.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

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

std::string connection(const Dovecot& server, const std::string& password = "secret") {
  return "\"server\":\"127.0.0.1\",\"port\":" + std::to_string(server.plain_port()) +
         ",\"user\":\"alice\",\"pass\":\"" + password + "\",\"useSsl\":false";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BrowseCommands, LoginListsFoldersAsRecords) {
  Dovecot server;
  server.create_mailbox("Archive");
  server.create_mailbox("Work/Projects");
  server.append("INBOX", kMessage);
  server.append("INBOX", kMessage);
  server.append("Work/Projects", kMessage);

  auto r = run_process({bin_path("vantorel-cmd")},
                       "login_imap {" + connection(server) + "}\n" +
                           "login_imap {" + connection(server, "wrong") + "}\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Dovecot lists in its storage's order, which the file system decides;
  // the answer must follow the server's order whatever it is.
  const std::map<std::string, int> counts = {{"INBOX", 2}, {"Archive", 0}, {"Work", 0}, {"Work/Projects", 1}};
  std::string ok = "ok [";
  for (const auto& name : server.mailboxes()) {
    if (ok.size() > 4) ok += ",";
    ok += "{\"id\":\"" + name + "\",\"name\":\"" + name + "\",\"count\":" + std::to_string(counts.at(name)) +
          ",\"delimiter\":\"/\"}";
  }
  ok += "]\n";
  ASSERT_EQ(r.out.substr(0, ok.size()), ok) << r.out;
  EXPECT_EQ(r.out.substr(ok.size()).rfind("err Login failed: ", 0), 0u) << r.out;
}

TEST(BrowseCommands, PagesDetailsPreviewAndDownload) {
  Dovecot server;
  server.append("INBOX", kMessage);
  TempDir downloads;
  std::ofstream(downloads.path() / "report.pdf") << "an older file that is longer than the new one";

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
                "ok \"" + dir + "/report.pdf\"\n"
                "ok \"" + dir + "/c.txt\"\n"
                "err Cannot save an attachment named \"..\"\n"
                "err Cannot save an attachment named \"dir/\"\n");
  EXPECT_EQ(read_file(downloads.path() / "report.pdf"), "%PDF-1.4\n");
  EXPECT_EQ(read_file(downloads.path() / "c.txt"), "nested name");
  // Only the two files: no temporary left behind, nothing written above.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads.path()), fs::directory_iterator()), 2);
  EXPECT_FALSE(fs::exists(downloads.path().parent_path() / "up"));
  for (const auto& m : server.messages("INBOX")) EXPECT_TRUE(m.flags.empty()) << m.uid;
}

}  // namespace
}  // namespace vo::test
