// Microsoft Graph reads against the stand-in: the exact requests (token
// first, then the read addressed to the account's user), the rows built from
// well-formed and ill-typed answers, and error answers.
#include <gtest/gtest.h>

#include "imap_service/providers/graph_mail.h"
#include "support/http_standin.h"
#include "support/test_accounts.h"

namespace vo::test {
namespace {

constexpr const char* kTokenPath = "/ms-login/contoso.onmicrosoft.com/oauth2/v2.0/token";
constexpr const char* kUserPath = "/graph/v1.0/users/ann@example.com";

class GraphReads : public ::testing::Test {
 protected:
  void SetUp() override {
    point_providers_at(peer.base_url());
    peer.on("POST", kTokenPath, Reply::json(R"({"access_token":"app-token"})"));
    account = graph_account();
  }

  // The reads after the token request, each checked for the app-only token.
  std::vector<std::string> read_targets() const {
    std::vector<std::string> out;
    for (const auto& r : peer.requests()) {
      if (r.method == "POST") continue;
      EXPECT_EQ(r.header("Authorization"), "Bearer app-token") << r.target;
      out.push_back(r.target);
    }
    return out;
  }

  HttpStandin peer;
  ImapClient account;
};

TEST_F(GraphReads, FolderListStartsWithTheVirtualFolders) {
  peer.on("GET", std::string(kUserPath) + "/mailFolders", Reply::json(R"({"value":[
      {"id":"AAMkInbox","displayName":"Inbox","totalItemCount":12},
      {"id":7,"displayName":null,"totalItemCount":-1},
      {"displayName":"Archive","totalItemCount":4294967296}],
    "@odata.nextLink":"https://graph.example/next"})"));

  auto folders = fetch_ms_graph_folders(account);
  ASSERT_TRUE(folders.ok()) << folders.error_text();
  EXPECT_EQ(json_text(to_json(*folders)),
            R"([{"id":"virtual_calendar","name":"Calendar","count":0,"delimiter":null},)"
            R"({"id":"virtual_contacts","name":"Contacts","count":0,"delimiter":null},)"
            R"({"id":"virtual_tasks","name":"Tasks","count":0,"delimiter":null},)"
            R"({"id":"virtual_journals","name":"Journals","count":0,"delimiter":null},)"
            R"({"id":"AAMkInbox","name":"Inbox","count":12,"delimiter":"/"},)"
            R"({"id":"","name":"","count":0,"delimiter":"/"},)"
            R"({"id":"","name":"Archive","count":0,"delimiter":"/"}])");
  EXPECT_EQ(peer.targets(),
            (std::vector<std::string>{"POST " + std::string(kTokenPath),
                                      "GET /graph/v1.0/users/ann%40example.com/mailFolders"
                                      "?$select=displayName,id,totalItemCount"}));
  read_targets();
}

TEST_F(GraphReads, FolderListOfAnErrorAnswer) {
  const std::string path = std::string(kUserPath) + "/mailFolders";
  peer.on("GET", path, Reply::json(R"({"error":{"code":"ErrorAccessDenied"}})", 403));
  auto denied = fetch_ms_graph_folders(account);
  ASSERT_TRUE(denied.ok()) << denied.error_text();
  ASSERT_EQ(denied->size(), 4u);
  EXPECT_EQ((*denied)[3].id, "virtual_journals");

  peer.on("GET", path, Reply::html("<html>gateway</html>", 502));
  auto html = fetch_ms_graph_folders(account);
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error_text().rfind("error decoding response body: ", 0), 0u) << html.error_text();

  peer.on("POST", kTokenPath, Reply::json(R"({"error":"unauthorized_client"})", 400));
  auto no_token = fetch_ms_graph_folders(account);
  ASSERT_FALSE(no_token.ok());
  EXPECT_EQ(no_token.error_text(), R"(Failed to fetch token: {"error":"unauthorized_client"})");
}

TEST_F(GraphReads, MessagePage) {
  const std::string folder = "AAMkAD/x+y=";
  peer.on("GET", std::string(kUserPath) + "/mailFolders/" + folder + "/messages", Reply::json(R"({"value":[
      {"id":"m1","from":{"emailAddress":{"name":"Bo","address":"bo@example.com"}},"subject":"Hi",
       "receivedDateTime":"2026-01-05T09:00:00Z","size":2048},
      {"id":"m2","from":{"emailAddress":{"name":"No address"}},"subject":"","size":-5},
      {"id":3,"from":null,"subject":17,"receivedDateTime":0}]})"));

  auto page = fetch_ms_graph_emails(account, folder, 50, 25);
  ASSERT_TRUE(page.ok()) << page.error_text();
  EXPECT_EQ(json_text(to_json(*page)),
            R"([{"id":"m1","from":"bo@example.com","subject":"Hi","date":"2026-01-05T09:00:00Z","size":"2048 B"},)"
            R"({"id":"m2","from":"Unknown","subject":"","date":"","size":"0 B"},)"
            R"x({"id":"","from":"Unknown","subject":"(No Subject)","date":"","size":"0 B"}])x");
  EXPECT_EQ(read_targets(), (std::vector<std::string>{
                                "/graph/v1.0/users/ann%40example.com/mailFolders/AAMkAD%2fx%2by%3d/messages"
                                "?$select=subject,from,receivedDateTime,id,size&$skip=50&$top=25"}));
}

TEST_F(GraphReads, ErrorStatusesAreErrorsForMessages) {
  const std::string body = R"({"error":{"code":"ErrorItemNotFound","message":"Not found."}})";
  peer.on("GET", std::string(kUserPath) + "/mailFolders/gone/messages", Reply::json(body, 404));
  peer.on("GET", std::string(kUserPath) + "/messages/gone/$value", Reply::json(body, 404));

  auto page = fetch_ms_graph_emails(account, "gone", 0, 50);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error_text(), "HTTP status 404: " + body);
  auto mime = fetch_ms_graph_message_mime(account, "gone");
  ASSERT_FALSE(mime.ok());
  EXPECT_EQ(mime.error_text(), "HTTP status 404: " + body);

  auto empty = fetch_ms_graph_emails(account, "..", 0, 50);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error_text(), "Invalid identifier in a request path: \"..\"");
}

TEST_F(GraphReads, MessageBytesAndDetails) {
  const std::string raw =
      "From: bo@example.com\r\nSubject: Hi\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
      "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--b--\r\n";
  Reply mime = Reply::json(raw);
  mime.content_type = "message/rfc822";
  peer.on("GET", std::string(kUserPath) + "/messages/AAMk=/$value", mime);

  auto bytes = fetch_ms_graph_message_mime(account, "AAMk=");
  ASSERT_TRUE(bytes.ok()) << bytes.error_text();
  EXPECT_EQ(*bytes, raw);
  auto details = fetch_ms_graph_email_details(account, "AAMk=");
  ASSERT_TRUE(details.ok()) << details.error_text();
  EXPECT_EQ(json_text(to_json(*details)),
            R"({"body_html":null,"body_text":"hello","attachments":[{"filename":"a.pdf","mime_type":"application/pdf","size":4}]})");
  EXPECT_EQ(read_targets(), (std::vector<std::string>{"/graph/v1.0/users/ann%40example.com/messages/AAMk%3d/$value",
                                                      "/graph/v1.0/users/ann%40example.com/messages/AAMk%3d/$value"}));
}

}  // namespace
}  // namespace vo::test
