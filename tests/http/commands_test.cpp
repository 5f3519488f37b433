// The commands that reach providers over HTTP, through vantorel-cmd with the
// child's provider endpoints pointed at the stand-in: exchange_oauth_token,
// and the browsing commands of an account in Graph mode.
#include <gtest/gtest.h>

#include "common/json_text.h"
#include "support/http_standin.h"
#include "support/process.h"

namespace vo::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Builds one command line. A null secret or tenant still goes out as a JSON null, while a null
// verifier leaves codeVerifier out altogether, so the table below covers both forms of an absent
// value.
std::string exchange_line(const std::string& provider, const std::string& code, const ojson& secret,
                          const ojson& tenant, const ojson& verifier) {
  ojson args = {{"provider", provider},     {"code", code},     {"clientId", "cid"}, {"clientSecret", secret},
                {"redirectUri", "https://r.example/cb?x=1"}, {"tenantId", tenant}};
  if (!verifier.is_null()) args["codeVerifier"] = verifier;
  return "exchange_oauth_token " + json_text(args) + "\n";
}

// Splits at each newline and drops it: "a\nb\n" gives {"a", "b"} with no empty entry at the end,
// and empty text gives no lines. Blank lines in between are kept, so the count of answers stays
// exact.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Runs the whole table through one child process, then checks each case twice: the answer by its
// position in the output, the request by the code it carried.
TEST(ExchangeOAuthToken, ProviderTable) {
  HttpStandin peer;
  const std::string granted = R"({"access_token":"at","refresh_token":"rt","id_token":"it","expires_in":3599})";
  // Each route grants the same tokens, so the answer cannot tell which provider was asked; the
  // recorded target has to.
  for (const char* path : {"/google-oauth/token", "/ms-login/common/oauth2/v2.0/token",
                           "/ms-login/contoso.onmicrosoft.com/oauth2/v2.0/token", "/zoho-accounts/com.au/oauth/v2/token",
                           "/zoho-accounts/eu/oauth/v2/token", "/yahoo/oauth2/get_token"})
    peer.on("POST", path, Reply::json(granted));

  // The ojson members let a case pass null as well as a string; the checks below expect a form
  // field only for a string.
  struct Case {
    std::string provider;
    ojson secret;
    ojson tenant;
    ojson verifier;
    std::string path;  // "" when no request may be sent
    std::string answer;
  };
  const std::string ok = "ok " + granted;
  // Provider names match by exact case: "Office365", and "zoho" without a region, end up at the
  // Google endpoint. A null tenant becomes "common", and "zoho:eu:more" uses just "eu". An unknown
  // or empty region and a tenant with slashes are refused before any request.
  const Case cases[] = {
      {"gmail", "cs", "common", nullptr, "/google-oauth/token", ok},
      {"Office365", "cs", nullptr, nullptr, "/google-oauth/token", ok},
      {"zoho", "cs", nullptr, nullptr, "/google-oauth/token", ok},
      {"office365", "cs", nullptr, nullptr, "/ms-login/common/oauth2/v2.0/token", ok},
      {"office365", nullptr, "contoso.onmicrosoft.com", "v3rifier-~._", "/ms-login/contoso.onmicrosoft.com/oauth2/v2.0/token",
       ok},
      {"zoho:com.au", "cs", nullptr, nullptr, "/zoho-accounts/com.au/oauth/v2/token", ok},
      {"zoho:eu:more", "cs", nullptr, nullptr, "/zoho-accounts/eu/oauth/v2/token", ok},
      {"yahoo", "cs", nullptr, nullptr, "/yahoo/oauth2/get_token", ok},
      {"yahoo", nullptr, nullptr, "pkce", "/yahoo/oauth2/get_token", ok},
      {"zoho:evil.example", "cs", nullptr, nullptr, "", "err Unknown Zoho region: evil.example"},
      {"zoho:", "cs", nullptr, nullptr, "", "err Unknown Zoho region: "},
      {"office365", "cs", "x/../../evil", nullptr, "", "err Invalid tenant ID: x/../../evil"},
  };
  std::string input;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The code carries the case's index, which makes it unique and lets a recorded request be
    // traced back to its case.
    input += exchange_line(c.provider, "code-" + std::to_string(i), c.secret, c.tenant, c.verifier);
  }
  auto run = run_process({bin_path("vantorel-cmd")}, input, provider_env(peer.base_url()));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto answers = lines_of(run.out);
  // Must stop the test on a mismatch, since answers[i] is read below for each case.
  ASSERT_EQ(answers.size(), std::size(cases)) << run.out;

  auto seen = peer.requests();
  std::size_t sent = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string code = "code-" + std::to_string(i);
    SCOPED_TRACE(c.provider + " " + code);
    EXPECT_EQ(answers[i], c.answer);
    // Points into seen, which must stay unchanged while the pointer is in use. The code is
    // compared whole, so "code-1" does not pick up the request of "code-10".
    const RecordedRequest* request = nullptr;
    for (const auto& r : seen)
      for (const auto& [k, v] : r.form())
        if (k == "code" && v == code) request = &r;
    // A refused case must leave no request with its code, and is not counted in sent.
    if (c.path.empty()) {
      EXPECT_EQ(request, nullptr);
      continue;
    }
    ++sent;
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->target, c.path);
    EXPECT_EQ(request->header("Content-Type"), "application/x-www-form-urlencoded");
    // The comparison covers the order of the fields too: the secret, if given, follows grant_type,
    // and the verifier comes last.
    Fields expected = {{"client_id", "cid"},
                       {"code", code},
                       {"redirect_uri", "https://r.example/cb?x=1"},
                       {"grant_type", "authorization_code"}};
    if (c.secret.is_string()) expected.emplace_back("client_secret", c.secret.get<std::string>());
    if (c.verifier.is_string()) expected.emplace_back("code_verifier", c.verifier.get<std::string>());
    EXPECT_EQ(request->form(), expected);
    // Yahoo with a secret sends it both in the form and as Basic credentials; Yahoo with just a
    // verifier sends no Authorization value.
    bool basic = c.provider == "yahoo" && c.secret.is_string();
    EXPECT_EQ(request->header("Authorization"), basic ? "Basic Y2lkOmNz" : "");  // "cid:cs"
  }
  // Catches repeated or stray requests, which the lookup by code would miss: 12 cases, 3 of them
  // refused, leave 9 requests.
  EXPECT_EQ(seen.size(), sent);
  // Neither codes nor the access token may reach the log. The token is sought with its quotes,
  // because a bare at also occurs inside ordinary words such as "path".
  for (const auto& line : lines_of(run.err)) {
    EXPECT_EQ(line.find("code-"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"at\""), std::string::npos) << line;
  }
}

// A 400 with a JSON body still answers "ok" with that body unchanged; what makes an "err" is a
// body that is not JSON, or no connection at all.
TEST(ExchangeOAuthToken, AnswersTheProvidersJsonWhateverTheStatus) {
  HttpStandin peer;
  auto env = provider_env(peer.base_url());
  const std::string refusal = R"({"error":"invalid_grant","error_description":"Code was already redeemed.","codes":[70000]})";
  peer.on("POST", "/google-oauth/token", Reply::json(refusal, 400));
  peer.on("POST", "/yahoo/oauth2/get_token", Reply::html("<html><body>Bad Request</body></html>", 400));

  auto run = run_process({bin_path("vantorel-cmd")},
                         exchange_line("gmail", "c1", nullptr, nullptr, nullptr) +
                             exchange_line("yahoo", "c2", "cs", nullptr, nullptr),
                         env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto answers = lines_of(run.out);
  ASSERT_EQ(answers.size(), 2u) << run.out;
  EXPECT_EQ(answers[0], "ok " + refusal);
  // rfind from position 0 tests for a prefix, leaving the parser's own wording after it open.
  EXPECT_EQ(answers[1].rfind("err error decoding response body: ", 0), 0u) << answers[1];

  // Replaces just the Google endpoint, so the second run fails at connecting. The variable holds
  // the base address, to which the command adds "/token".
  env["VANTOREL_GOOGLE_TOKEN_URL"] = closed_port_url();
  auto down = run_process({bin_path("vantorel-cmd")}, exchange_line("gmail", "c3", nullptr, nullptr, nullptr), env);
  EXPECT_EQ(down.out.rfind("err HTTP request to " + env["VANTOREL_GOOGLE_TOKEN_URL"] + "/token failed: ", 0), 0u)
      << down.out;
}

// Follows ids from one answer to the next command: the folder id from login_imap is the folder of
// fetch_emails, and the message id m1 is the uid of fetch_email_details.
TEST(GraphModeCommands, BrowseTheMailboxOverGraph) {
  HttpStandin peer;
  const std::string user = "/graph/v1.0/users/ann@example.com";
  peer.on("POST", "/ms-login/contoso.onmicrosoft.com/oauth2/v2.0/token", Reply::json(R"({"access_token":"app-token"})"));
  peer.on("GET", user + "/mailFolders",
          Reply::json(R"({"value":[{"id":"AAMkInbox","displayName":"Inbox","totalItemCount":12}]})"));
  peer.on("GET", user + "/mailFolders/AAMkInbox/messages",
          Reply::json(R"({"value":[{"id":"m1","from":{"emailAddress":{"address":"bo@example.com"}},)"
                      R"("subject":"Hi","receivedDateTime":"2026-01-05T09:00:00Z","size":2048}]})"));
  // Reply::json serves here just to carry the text; the content type is then replaced, as this
  // route returns a raw MIME message.
  Reply mime = Reply::json("Subject: Hi\r\nContent-Type: text/html\r\n\r\n<p>hello</p>");
  mime.content_type = "message/rfc822";
  peer.on("GET", user + "/messages/m1/$value", mime);

  // Members without the outer braces, so each command can append its own before closing the
  // object.
  const std::string account =
      R"("server":"outlook.office365.com","port":993,"user":"ann@example.com","pass":"user-token","useSsl":true,)"
      R"("tenantId":"contoso.onmicrosoft.com","clientId":"cid","clientSecret":"the-client-secret")";
  auto run = run_process({bin_path("vantorel-cmd")},
                         "login_imap {" + account + "}\n" +
                             "fetch_emails {" + account + R"(,"folder":"AAMkInbox","offset":0,"limit":50})" + "\n" +
                             "fetch_email_details {" + account + R"(,"folder":"AAMkInbox","uid":"m1"})" + "\n",
                         provider_env(peer.base_url()));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Compared as exact text, so key order counts. The four virtual folders come first with count 0
  // and a null delimiter, though the reply lists just Inbox, whose 12 is its totalItemCount. The
  // HTML message fills body_html and leaves body_text null.
  EXPECT_EQ(run.out,
            R"(ok [{"id":"virtual_calendar","name":"Calendar","count":0,"delimiter":null},)"
            R"({"id":"virtual_contacts","name":"Contacts","count":0,"delimiter":null},)"
            R"({"id":"virtual_tasks","name":"Tasks","count":0,"delimiter":null},)"
            R"({"id":"virtual_journals","name":"Journals","count":0,"delimiter":null},)"
            R"({"id":"AAMkInbox","name":"Inbox","count":12,"delimiter":"/"}])"
            "\n"
            R"(ok [{"id":"m1","from":"bo@example.com","subject":"Hi","date":"2026-01-05T09:00:00Z","size":"2048 B"}])"
            "\n"
            R"(ok {"body_html":"<p>hello</p>","body_text":null,"attachments":[]})"
            "\n");
  // The client secret, the token obtained with it and the account's password must all stay out of
  // the error output.
  for (const char* secret : {"the-client-secret", "app-token", "user-token"})
    EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace vo::test
