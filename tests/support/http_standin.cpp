/*
 * Serves canned HTTP or HTTPS answers on a loopback port and keeps a record of the requests that
 * reach it. Catch-all handlers pass GET, POST, PUT and DELETE to Impl::serve(), which records the
 * request, looks up a route by method and path, and turns the resulting Reply into a normal,
 * truncated or delayed response. Server threads and the test's thread share the routes and the
 * record, both guarded by one mutex. The free functions at the end build the environment that
 * directs provider URLs to a base address, and a URL on which nothing listens.
 */
#include "support/http_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include <httplib.h>

namespace vo::test {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Splits on the raw `&` and the first `=` before decoding, so an encoded separator stays inside
// its value. Empty fields are dropped and a field without `=` gets an empty value: `a=1&&b` gives
// (a, 1) and (b, empty). Order and duplicates are kept.
std::vector<std::pair<std::string, std::string>> split_fields(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    auto end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string field = text.substr(start, end - start);
    if (!field.empty()) {
      auto eq = field.find('=');
      if (eq == std::string::npos) out.emplace_back(form_decode(field), "");
      else out.emplace_back(form_decode(field.substr(0, eq)), form_decode(field.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

// Decodes in one pass, so a `+` that came from `%2B` is not turned into a space. A `%` without two
// hex digits after it stays as it is, which also keeps std::stoi from throwing: `a%2Bb+c%` becomes
// `a+b c%`.
std::string form_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The lookup is case-insensitive because serve() stores the names in lower case. An absent header
// and an empty one both give an empty string; has_header() tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::has_header(const std::string& name) const { return headers.count(lower(name)) > 0; }

std::vector<std::pair<std::string, std::string>> RecordedRequest::form() const { return split_fields(body); }

std::map<std::string, std::string> RecordedRequest::query() const {
  std::map<std::string, std::string> out;
  auto q = target.find('?');
  if (q == std::string::npos) return out;
  // A repeated key keeps its last value: `?a=1&a=2` gives a = 2.
  for (auto& [k, v] : split_fields(target.substr(q + 1))) out[k] = v;
  return out;
}

struct HttpStandin::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::string scheme;
  int port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<RecordedRequest> recorded;

  void start(std::unique_ptr<httplib::Server> s, std::string url_scheme) {
    server = std::move(s);
    scheme = std::move(url_scheme);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server->Get(".*", handle);
    server->Post(".*", handle);
    server->Put(".*", handle);
    server->Delete(".*", handle);
    // Binding happens before the thread starts, so the port is known, and a failure can throw, on
    // the constructing thread.
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("HTTP stand-in: cannot bind a loopback port");
    thread = std::thread([this] { server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs.
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    for (const auto& [k, v] : req.headers) rec.headers.emplace(lower(k), v);
    rec.body = req.body;
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before any answer goes out, so a client that has its response finds the request
      // in requests(), even when no route matched.
      recorded.push_back(rec);
      auto it = routes.find({req.method, req.path});
      // The handler is copied here and called after the lock is released, so it may call on() or
      // requests() on this object without deadlock.
      if (it != routes.end()) handler = it->second;
    }
    Reply reply = handler ? handler(rec) : Reply::json(R"({"error":"no route"})", 404);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // The content providers below run after this function has returned, so they share ownership of
    // the body.
    auto body = std::make_shared<std::string>(reply.body);
    switch (reply.fault) {
      case Reply::Fault::None:
        res.set_content(*body, reply.content_type.c_str());
        break;
      case Reply::Fault::CutShort:
        // Announces 64 bytes more than exist. For a 10-byte body the client is promised 74, the
        // first call writes 10, and the next call, at offset 10, returns false and ends the
        // response short.
        res.set_content_provider(body->size() + 64, reply.content_type.c_str(),
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset >= body->size()) return false;  // drop the connection early
                                   sink.write(body->data() + offset, body->size() - offset);
                                   return true;
                                 });
        break;
      case Reply::Fault::Stall:
        res.set_content_provider(
            body->size(), reply.content_type.c_str(),
            [this, body, stall = reply.stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              auto until = std::chrono::steady_clock::now() + stall;
              // Waits in 20 ms slices so that the destructor can cut a long stall short; the body
              // is then written whole.
              while (!stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
              sink.write(body->data() + offset, body->size() - offset);
              return true;
            });
        break;
    }
  }
};

HttpStandin::HttpStandin() : impl_(std::make_unique<Impl>()) {
  impl_->start(std::make_unique<httplib::Server>(), "http");
}

HttpStandin::HttpStandin(const Tls& tls) : impl_(std::make_unique<Impl>()) {
  auto server = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
  if (!server->is_valid()) throw std::runtime_error("HTTP stand-in: cannot load " + tls.cert_file);
  impl_->start(std::move(server), "https");
}

HttpStandin::~HttpStandin() {
  // Must be set before the join: the listening thread waits for its workers, and a stalled reply
  // would otherwise hold it for the full delay.
  impl_->stopping = true;
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpStandin::base_url() const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

void HttpStandin::on(const std::string& method, const std::string& path, Reply reply) {
  on(method, path, [reply](const RecordedRequest&) { return reply; });
}

// Registering the same method and path again replaces the handler; a request already being
// answered keeps the copy it took.
void HttpStandin::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> HttpStandin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<std::string> HttpStandin::targets() const {
  std::vector<std::string> out;
  for (const auto& r : requests()) out.push_back(r.method + " " + r.target);
  return out;
}

void HttpStandin::clear() {
  std::lock_guard lock(impl_->mutex);
  // Only the record is emptied; the routes stay registered.
  impl_->recorded.clear();
}

std::map<std::string, std::string> provider_env(const std::string& base) {
  return {{"VANTOREL_MS_LOGIN_URL", base + "/ms-login"},
          {"VANTOREL_GRAPH_URL", base + "/graph"},
          {"VANTOREL_GOOGLE_TOKEN_URL", base + "/google-oauth"},
          {"VANTOREL_YAHOO_LOGIN_URL", base + "/yahoo"},
          {"VANTOREL_GOOGLE_CALENDAR_URL", base + "/gcal"},
          {"VANTOREL_GOOGLE_TASKS_URL", base + "/gtasks"},
          {"VANTOREL_GOOGLE_PEOPLE_URL", base + "/gpeople"},
          {"VANTOREL_ZOHO_ACCOUNTS_URL", base + "/zoho-accounts/{region}"},
          {"VANTOREL_ZOHO_CALENDAR_URL", base + "/zoho-calendar/{region}"},
          {"VANTOREL_ZOHO_CONTACTS_URL", base + "/zoho-contacts/{region}"}};
}

// Overwrites existing values for the whole process, so call it before other threads read the
// environment.
void point_providers_at(const std::string& base) {
  for (const auto& [name, value] : provider_env(base)) ::setenv(name.c_str(), value.c_str(), 1);
}

// Binding to port 0 makes the kernel pick a free port, and getsockname() reads it back. The socket
// never listens and is closed before returning, so a connection is refused as long as no other
// process takes the port.
std::string closed_port_url() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("closed_port_url: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("closed_port_url: no port");
  }
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace vo::test
