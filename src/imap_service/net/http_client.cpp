/*
 * Runs blocking HTTP requests through a libcurl easy handle and assembles the URLs they go to. A
 * caller chains UrlBuilder calls, takes the result of url() into an HttpRequest, and passes that
 * to http_send() or to a longer-lived HttpClient. send() turns transport failures into an Error
 * and any completed answer, whatever its status, into an HttpResponse, so callers test success()
 * themselves and then use json(), text() or http_status_error(). Both the HttpClient constructor
 * and UrlBuilder::url() go through the same one-time library set-up before they use libcurl.
 */
#include "imap_service/net/http_client.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

#include "common/json_doc.h"
#include "common/settings_env.h"

namespace vo {
namespace {

// In libcurl this bound covers name resolution and the TLS handshake as well as the TCP connect.
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kMaxRedirects = 10;

// Global set-up has to finish before other libcurl calls and may not be safe to run twice at once,
// so call_once makes threads that arrive together wait for the first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may call this many times for one body, so it appends. Returning a number other than the
// bytes offered would make libcurl abort the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
// would end before it. NUL counts here because the header is later passed on as a C string, which
// it would cut short.
bool holds_line_break(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which bytes above 0x7F would be where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The charset parameter of a Content-Type value, lower-cased; empty when
// there is none.
std::string charset_of(const std::string& content_type) {
  // Lower-casing first makes both the parameter name and the value case-blind. For example,
  // Text/HTML; Charset="ISO-8859-1" yields the quoted value after "charset=", and stripping the
  // quotes leaves iso-8859-1.
  std::string ct = lower(content_type);
  auto at = ct.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = ct.substr(at + 8);
  auto end = value.find_first_of("; \t");
  if (end != std::string::npos) value.resize(end);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Converts `bytes` from `charset` to UTF-8 with iconv; an unreadable byte
// becomes U+FFFD and the conversion goes on after it.
std::optional<std::string> to_utf8(const std::string& bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // A charset name iconv does not know gives nullopt, and text() then treats the body as UTF-8.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string in = bytes;
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char buffer[4096];
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // Output is kept before the result is looked at, because iconv may have converted a good
    // stretch before it stopped.
    out.append(buffer, sizeof buffer - out_left);
    if (rc == static_cast<std::size_t>(-1)) {
      // A full buffer is no error: in_ptr and in_left already stand after the converted input, so
      // the next round goes on with an empty buffer.
      if (errno == E2BIG) continue;
      out += "\xEF\xBF\xBD";  // EILSEQ or a sequence cut off at the end
      // Skipping exactly one byte guarantees progress, so the loop ends on any input. A cut-off
      // sequence of two bytes at the end can therefore give two replacement characters.
      ++in_ptr;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

Result<ojson> HttpResponse::json() const {
  // The false argument turns parse exceptions off; bad input comes back as a discarded value
  // instead.
  ojson value = ojson::parse(body, nullptr, false);
  if (!value.is_discarded()) return value;
  // The second parse runs only after a failure, to get an error text. Should that parser accept
  // the body, the generic reason is used.
  auto located = parse_json_document(body);
  std::string reason = located ? std::string("not valid JSON") : located.error_text();
  return Error("error decoding response body: " + reason);
}

std::string HttpResponse::text() const {
  std::string charset = charset_of(content_type);
  // UTF-8 bodies skip iconv, and both paths end in valid_utf8().
  if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
    if (auto converted = to_utf8(body, charset)) return valid_utf8(*converted);
  }
  return valid_utf8(body);
}

Error http_status_error(const HttpResponse& response) {
  return Error("HTTP status " + std::to_string(response.status) + ": " + valid_utf8(response.body));
}

// Defined here because it names a libcurl type. The destructor is in this source file too, since
// unique_ptr needs the complete Impl to delete it.
struct HttpClient::Impl {
  CURL* handle = nullptr;
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  global_init();
  // This can yield null; the constructor reports nothing, and send() returns the error.
  impl_->handle = curl_easy_init();
}

HttpClient::~HttpClient() {
  if (impl_->handle != nullptr) curl_easy_cleanup(impl_->handle);
}

// The handle keeps raw pointers to several locals and request strings during the transfer, so
// those must outlive curl_easy_perform().
Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  const std::string failed = "HTTP request to " + request.url + " failed: ";
  CURL* h = impl_->handle;
  if (h == nullptr) return Error(failed + "the HTTP library could not be initialised");
  // The token is pasted into a header line as it is, where a line break could start another
  // header. Form values are percent-encoded instead.
  if (request.bearer_token && holds_line_break(*request.bearer_token))
    return Error(failed + "the access token holds a line break");
  // Options start afresh for every request; the connection cache stays.
  curl_easy_reset(h);

  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Other schemes libcurl may support, such as file, are refused for the first URL and, by the
  // next option, for redirect targets.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for time-outs, which would be unsafe with clients on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Together with the next option this aborts a transfer that stays below 1 byte per second for
  // stall_limit seconds, 120 by default.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  // The system store stays loaded from its directory; the file adds to it.
  std::string extra_ca = env_setting("VANTOREL_EXTRA_CA_FILE", "");
  if (!extra_ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, extra_ca.c_str());

  // Declared outside the branch because CURLOPT_POSTFIELDS stores the pointer without copying; the
  // string must live until the transfer ends.
  std::string form_body;
  if (request.method == HttpRequest::Method::Post) {
    for (const auto& [key, value] : request.form) {
      if (!form_body.empty()) form_body += '&';
      form_body += url_escape(key) + "=" + url_escape(value);
    }
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The explicit size also makes an empty form a POST with a zero-length body.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form_body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form_body.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  curl_slist* headers = nullptr;
  std::string bearer_header;
  if (request.bearer_token) {
    bearer_header = "Authorization: Bearer " + *request.bearer_token;
    headers = curl_slist_append(headers, bearer_header.c_str());
  }
  // libcurl would otherwise ask a server to confirm large bodies first.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (request.basic_auth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, request.basic_auth->first.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.basic_auth->second.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  // The list has to last through the transfer and is freed before the result is checked, so both
  // outcomes release it.
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    // libcurl does not fill the buffer for every failure; the general text for the code stands in
    // when it is empty.
    std::string reason = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return Error(failed + reason);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  // The content type, like the header value below, belongs to the handle, so it is copied before
  // the reset.
  if (content_type != nullptr) response.content_type = content_type;
  curl_header* retry_after = nullptr;
  // Index 0 takes the first such header, and request -1 means the last request, so after redirects
  // the value comes from the final answer.
  if (curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK && retry_after != nullptr)
    response.retry_after = retry_after->value;
  curl_easy_reset(h);
  return response;
}

// The client lives for this call only, so no connection is reused between calls.
Result<HttpResponse> http_send(const HttpRequest& request) {
  HttpClient client;
  return client.send(request);
}

std::string url_escape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    // With a signed char, a byte such as 0xC3 would be negative and index outside kHex. Here 0xC3
    // gives 0xC and 0x3, hence "%C3"; "a b/c" becomes "a%20b%2Fc".
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

UrlBuilder::UrlBuilder(std::string base) : base_(std::move(base)) {}

UrlBuilder& UrlBuilder::path(std::string_view fixed) {
  path_ += fixed;
  return *this;
}

UrlBuilder& UrlBuilder::segment(std::string_view value) {
  // Escaping would not help with dots: they are unreserved and pass unchanged, and URL handling
  // would then resolve them as path steps.
  if (value == "." || value == ".." || value.find('\0') != value.npos) {
    // The chain goes on after a refusal; the first error is kept and url() returns it.
    if (!error_) error_ = "Invalid identifier in a request path: \"" + valid_utf8(value) + "\"";
    return *this;
  }
  path_ += "/" + url_escape(value);
  return *this;
}

UrlBuilder& UrlBuilder::query(std::string_view fixed) {
  if (!query_.empty()) query_ += '&';
  query_ += fixed;
  return *this;
}

// Escaping both sides keeps "&" and "=" as data: key "q" with value "a&b" adds q=a%26b.
UrlBuilder& UrlBuilder::param(std::string_view key, std::string_view value) {
  return query(url_escape(key) + "=" + url_escape(value));
}

Result<std::string> UrlBuilder::url() const {
  if (error_) return Error(*error_);
  global_init();
  const Error bad_base("Invalid service address: " + base_);
  CURLU* u = curl_url();
  if (u == nullptr) return bad_base;
  // Frees the URL handle on each return below; the strings from curl_url_get are freed separately
  // with curl_free.
  std::unique_ptr<CURLU, void (*)(CURLU*)> owner(u, curl_url_cleanup);
  // Without a default-scheme flag, a base such as "example.com/x" is refused.
  if (curl_url_set(u, CURLUPART_URL, base_.c_str(), 0) != CURLUE_OK) return bad_base;
  char* part = nullptr;
  if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return bad_base;
  std::string scheme = part;
  curl_free(part);
  if (scheme != "http" && scheme != "https") return bad_base;

  std::string prefix;
  if (curl_url_get(u, CURLUPART_PATH, &part, 0) == CURLUE_OK) {
    prefix = part;
    curl_free(part);
  }
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  std::string full_path = prefix + path_;
  if (full_path.empty()) full_path = "/";
  // Flags 0 means no further encoding, so a "%2F" made by segment() does not turn into "%252F".
  if (curl_url_set(u, CURLUPART_PATH, full_path.c_str(), 0) != CURLUE_OK) return bad_base;
  // The built query replaces one in the base; null removes it when none was built.
  if (curl_url_set(u, CURLUPART_QUERY, query_.empty() ? nullptr : query_.c_str(), 0) != CURLUE_OK) return bad_base;
  curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
  if (curl_url_get(u, CURLUPART_URL, &part, 0) != CURLUE_OK) return bad_base;
  std::string url = part;
  curl_free(part);
  return url;
}

}  // namespace vo
