// The HTTP layer against the loopback stand-in: what goes on the wire, and
// how broken peers end.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "imap_service/net/http_client.h"
#include "support/http_standin.h"
#include "support/process.h"

namespace vo::test {
namespace {

HttpRequest get_request(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return r;
}

Reply typed(std::string body, std::string content_type) {
  Reply r = Reply::json(std::move(body));
  r.content_type = std::move(content_type);
  return r;
}

// libcurl's URL API writes percent-encoding in lower case.
TEST(UrlBuilder, EncodesValuesAndKeepsFixedText) {
  struct Case {
    std::string base;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"https://graph.example", "AAMk=/+?#%", "https://graph.example/v1.0/x/AAMk%3d%2f%2b%3f%23%25/$value?$select=a,b"},
      {"http://127.0.0.1:8080/prefix/", "user@example.com",
       "http://127.0.0.1:8080/prefix/v1.0/x/user%40example.com/$value?$select=a,b"},
      {"https://h.example", "a b\r\nHost: evil", "https://h.example/v1.0/x/a%20b%0d%0aHost%3a%20evil/$value?$select=a,b"},
      {"https://h.example", "...", "https://h.example/v1.0/x/.../$value?$select=a,b"},
      {"https://h.example", "", "https://h.example/v1.0/x//$value?$select=a,b"},
  };
  for (const auto& c : cases) {
    auto url = UrlBuilder(c.base).path("/v1.0/x").segment(c.value).path("/$value").query("$select=a,b").url();
    ASSERT_TRUE(url.ok()) << c.value << ": " << url.error_text();
    EXPECT_EQ(*url, c.expected);
  }

  auto with_param = UrlBuilder("https://h.example").path("/e").param("range", R"({"start":"1 2"})").url();
  ASSERT_TRUE(with_param.ok());
  EXPECT_EQ(*with_param, "https://h.example/e?range=%7b%22start%22%3a%221%202%22%7d");
}

TEST(UrlBuilder, RefusesClimbingSegmentsAndBadBases) {
  for (const std::string& bad : {std::string("."), std::string(".."), std::string("a\0b", 3)}) {
    auto url = UrlBuilder("https://h.example").path("/v1").segment(bad).path("/x").url();
    ASSERT_FALSE(url.ok()) << bad;
    EXPECT_NE(url.error_text().find("Invalid identifier in a request path"), std::string::npos);
  }
  for (std::string base : {"", "not a url", "ftp://h.example", "file:///etc/passwd"}) {
    auto url = UrlBuilder(base).path("/x").url();
    ASSERT_FALSE(url.ok()) << base;
    EXPECT_EQ(url.error_text(), "Invalid service address: " + base);
  }
}

TEST(HttpClient, SendsFormBearerAndBasicAsWritten) {
  HttpStandin peer;
  peer.on("POST", "/token", Reply::json(R"({"ok":true})"));
  peer.on("GET", "/read", Reply::json("[1]"));

  HttpRequest post;
  post.method = HttpRequest::Method::Post;
  post.url = peer.base_url() + "/token";
  post.form = {{"client_id", "id 1"}, {"secret", "a&b=c+d%"}, {"empty", ""}};
  post.basic_auth = {{"client:id", "p@ss"}};
  auto posted = http_send(post);
  ASSERT_TRUE(posted.ok()) << posted.error_text();
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(*posted->json(), ojson::parse(R"({"ok":true})"));

  HttpRequest get;
  get.url = peer.base_url() + "/read";
  get.bearer_token = "tok.en";
  auto got = http_send(get);
  ASSERT_TRUE(got.ok()) << got.error_text();

  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, "client_id=id%201&secret=a%26b%3Dc%2Bd%25&empty=");
  EXPECT_EQ(seen[0].header("Authorization"), "Basic Y2xpZW50OmlkOnBAc3M=");  // "client:id:p@ss"
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok.en");
}

TEST(HttpClient, RefusesATokenThatWouldAddHeaders) {
  HttpStandin peer;
  HttpRequest get;
  get.url = peer.base_url() + "/read";
  get.bearer_token = "t\r\nX-Injected: 1";
  auto got = http_send(get);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(), "HTTP request to " + get.url + " failed: the access token holds a line break");
  EXPECT_TRUE(peer.requests().empty());
}

TEST(HttpClient, EveryStatusIsAnAnswerAndBodiesDecode) {
  HttpStandin peer;
  peer.on("GET", "/missing", Reply::json(R"({"error":{"code":"NotFound"}})", 404));
  peer.on("GET", "/html", Reply::html("<html>oops</html>", 200));
  peer.on("GET", "/latin1", typed("caf\xE9", "text/plain; charset=ISO-8859-1"));
  peer.on("GET", "/broken-utf8", typed("a\xFF" "b", "text/html"));

  auto missing = http_send(get_request(peer.base_url() + "/missing"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(http_status_error(*missing).text, R"(HTTP status 404: {"error":{"code":"NotFound"}})");

  auto html = http_send(get_request(peer.base_url() + "/html"));
  ASSERT_TRUE(html.ok());
  auto parsed = html->json();
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error_text().rfind("error decoding response body: ", 0), 0u) << parsed.error_text();
  EXPECT_NE(parsed.error_text().find("line 1 column 1"), std::string::npos) << parsed.error_text();

  auto latin1 = http_send(get_request(peer.base_url() + "/latin1"));
  ASSERT_TRUE(latin1.ok());
  EXPECT_EQ(latin1->text(), "caf\xC3\xA9");
  auto broken = http_send(get_request(peer.base_url() + "/broken-utf8"));
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ(broken->text(), "a\xEF\xBF\xBD" "b");
}

TEST(HttpClient, BrokenPeersEndWithAnError) {
  HttpStandin peer;
  Reply cut = Reply::json(R"({"value":[1,2,3]})");
  cut.fault = Reply::Fault::CutShort;
  peer.on("GET", "/cut", cut);
  Reply stall = Reply::json("{}");
  stall.fault = Reply::Fault::Stall;
  stall.stall = std::chrono::seconds(4);
  peer.on("GET", "/stall", stall);

  std::string closed = closed_port_url() + "/x";
  auto refused = http_send(get_request(closed));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text().rfind("HTTP request to " + closed + " failed: ", 0), 0u) << refused.error_text();

  auto short_body = http_send(get_request(peer.base_url() + "/cut"));
  ASSERT_FALSE(short_body.ok());
  EXPECT_NE(short_body.error_text().find("failed: "), std::string::npos) << short_body.error_text();

  HttpRequest slow = get_request(peer.base_url() + "/stall");
  slow.stall_limit = std::chrono::seconds(1);
  auto stalled = http_send(slow);
  ASSERT_FALSE(stalled.ok());
  EXPECT_NE(stalled.error_text().find("failed: "), std::string::npos) << stalled.error_text();
}

// One certificate that is its own CA, for the name "localhost" only.
HttpStandin::Tls make_certificate(const TempDir& dir) {
  HttpStandin::Tls tls{(dir.path() / "cert.pem").string(), (dir.path() / "key.pem").string()};
  auto made = run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", tls.key_file, "-out", tls.cert_file, "-days", "2", "-subj",
                           "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
  if (made.exit_code != 0) throw std::runtime_error("openssl: " + made.err);
  return tls;
}

TEST(HttpClient, TrustsTheSystemStoreAndTheExtraCaFileOnly) {
  TempDir dir;
  auto tls = make_certificate(dir);
  HttpStandin peer(tls);
  peer.on("GET", "/ok", Reply::json("{}"));
  std::string url = peer.base_url() + "/ok";
  url.replace(url.find("127.0.0.1"), 9, "localhost");

  ::unsetenv("VANTOREL_EXTRA_CA_FILE");
  auto unknown = http_send(get_request(url));
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(peer.requests().empty());

  ::setenv("VANTOREL_EXTRA_CA_FILE", tls.cert_file.c_str(), 1);
  auto trusted = http_send(get_request(url));
  ::unsetenv("VANTOREL_EXTRA_CA_FILE");
  ASSERT_TRUE(trusted.ok()) << trusted.error_text();
  EXPECT_EQ(trusted->status, 200);

  // The name is checked too: the certificate names "localhost" only.
  ::setenv("VANTOREL_EXTRA_CA_FILE", tls.cert_file.c_str(), 1);
  auto mismatch = http_send(get_request(peer.base_url() + "/ok"));
  ::unsetenv("VANTOREL_EXTRA_CA_FILE");
  EXPECT_FALSE(mismatch.ok());
  EXPECT_EQ(peer.requests().size(), 1u);
}

}  // namespace
}  // namespace vo::test
