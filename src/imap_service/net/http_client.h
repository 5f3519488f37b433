// The one HTTP layer under every REST and token request of the host side,
// over libcurl (GnuTLS). Library types stay inside http_client.cpp.
//
// Requests verify the server against the system trust store, plus the
// certificates of the file named by VANTOREL_EXTRA_CA_FILE when that is set
// (private CAs, and the tests). There is no overall time-out, since a
// message or a note can be large; instead a connect is bounded (15 s) and a
// transfer that receives no byte for `stall_limit` is aborted, so a dead
// peer cannot hold a task's thread for ever. Redirects are followed (HTTP
// and HTTPS only); libcurl drops the Authorization header when a redirect
// leaves the original host.
//
// Nothing here logs: request and answer bodies, tokens and secrets never
// reach the log.
//
// Threads: an HttpClient belongs to one thread at a time; separate clients
// may run on any threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"

namespace vo {

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;  // absolute; build it with UrlBuilder
  // POST only: sent form-encoded (application/x-www-form-urlencoded), in
  // this order.
  std::vector<std::pair<std::string, std::string>> form;
  std::optional<std::string> bearer_token;                      // "Authorization: Bearer {}"
  std::optional<std::pair<std::string, std::string>> basic_auth;  // user, password
  std::chrono::seconds stall_limit{120};
};

struct HttpResponse {
  long status = 0;
  std::string body;          // the bytes as received
  std::string content_type;  // as the server sent it, may be empty
  std::optional<std::string> retry_after;  // the Retry-After header, when sent

  bool success() const { return status >= 200 && status <= 299; }
  // The body as one JSON value; the error reads
  // "error decoding response body: {where the text went wrong}".
  Result<ojson> json() const;
  // The body as UTF-8 text, converted from the charset of the Content-Type
  // (UTF-8 when none is given); bytes that cannot be read become U+FFFD.
  std::string text() const;
};

// The error of an answer outside 200-299: "HTTP status {status}: {body}".
Error http_status_error(const HttpResponse& response);

// One HTTP client: one connection cache, used for a run of requests to the
// same service. Most callers want http_send() instead.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the whole answer. Every status is an
  // answer; an error means no (complete) answer: the text reads
  // "HTTP request to {url} failed: {reason}".
  Result<HttpResponse> send(const HttpRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sends one request with a fresh client.
Result<HttpResponse> http_send(const HttpRequest& request);

// An absolute URL made of a base URL (a setting), fixed path and query text
// written by the caller, and percent-encoded values from outside. Parsing
// and assembly go through libcurl's URL API.
class UrlBuilder {
 public:
  explicit UrlBuilder(std::string base);

  // Appends fixed path text, such as "/v1.0/me/events". Only literals.
  UrlBuilder& path(std::string_view fixed);
  // Appends "/" and one value as a single path segment, percent-encoded so
  // that "/", "?", "#" and "%" in it stay data. "." and ".." (which would
  // climb the path) and values holding NUL are refused.
  UrlBuilder& segment(std::string_view value);
  // Appends fixed query text, such as "$select=id,subject". Only literals.
  UrlBuilder& query(std::string_view fixed);
  // Appends key=value to the query, both form-URL-encoded.
  UrlBuilder& param(std::string_view key, std::string_view value);

  // The URL, or the first error: a base that is not an absolute http(s) URL,
  // or a refused segment.
  Result<std::string> url() const;

 private:
  std::string base_;
  std::string path_;
  std::string query_;
  std::optional<std::string> error_;
};

// Percent-encodes every byte but ALPHA, DIGIT, "-", ".", "_" and "~".
std::string url_escape(std::string_view value);

}  // namespace vo
