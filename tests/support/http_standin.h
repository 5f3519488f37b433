// A stand-in for the providers' HTTP services (token endpoints, Microsoft
// Graph, Google and Zoho APIs), in-process on 127.0.0.1 over cpp-httplib.
//
// Routes are matched by method and exact (decoded) path; every request is
// recorded with its raw target, headers and body, routed or not. A route
// answers a scripted Reply or runs a handler; requests without a route get
// 404 with a small JSON body. Faults on purpose: a body cut short (the
// connection closes before Content-Length bytes were sent), a stall (the
// answer's headers come, then nothing for `stall`), and closed_port_url()
// for a peer that refuses connections. The `tls` form serves HTTPS with the
// given certificate and key files.
//
// Point the code under test at base_url() through the endpoint settings'
// environment variables. The server runs on its own threads until the
// object is destroyed.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vo::test {

struct RecordedRequest {
  std::string method;
  std::string path;    // percent-decoded
  std::string target;  // as sent: path and query, encoding kept
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  // The first header of that name (any case), or "" when there is none.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
  // The body as form-URL-encoded fields, decoded, in order.
  std::vector<std::pair<std::string, std::string>> form() const;
  // The query's fields, decoded.
  std::map<std::string, std::string> query() const;
};

struct Reply {
  enum class Fault { None, CutShort, Stall };
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // further response headers
  Fault fault = Fault::None;
  std::chrono::milliseconds stall{3000};

  static Reply json(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Reply html(std::string body, int status = 200) {
    Reply r = json(std::move(body), status);
    r.content_type = "text/html";
    return r;
  }
};

class HttpStandin {
 public:
  struct Tls {
    std::string cert_file;
    std::string key_file;
  };
  HttpStandin();
  explicit HttpStandin(const Tls& tls);
  ~HttpStandin();
  HttpStandin(const HttpStandin&) = delete;
  HttpStandin& operator=(const HttpStandin&) = delete;

  // "http://127.0.0.1:{port}" (https for the TLS form).
  std::string base_url() const;

  using Handler = std::function<Reply(const RecordedRequest&)>;
  // The route replaces an earlier one of the same method and path.
  void on(const std::string& method, const std::string& path, Reply reply);
  void on(const std::string& method, const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  // Targets of the recorded requests, in order ("GET /x?y").
  std::vector<std::string> targets() const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The endpoint settings' environment variables, each pointing at `base`
// under a path prefix of its own, so one stand-in serves every provider and
// a route shows which provider was asked: /ms-login, /graph, /google-oauth,
// /yahoo, /gcal, /gtasks, /gpeople, /zoho-accounts/{region},
// /zoho-calendar/{region}, /zoho-contacts/{region}.
std::map<std::string, std::string> provider_env(const std::string& base);
// Sets those variables in this process.
void point_providers_at(const std::string& base);

// A base URL on 127.0.0.1 where nothing listens.
std::string closed_port_url();

// Percent-decodes form-URL-encoded text ("+" is a space).
std::string form_decode(const std::string& text);

}  // namespace vo::test
