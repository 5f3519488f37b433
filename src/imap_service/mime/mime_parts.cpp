#include "imap_service/mime/mime_parts.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/json_text.h"

namespace vo {
namespace {

constexpr const char* kUnnamedAttachment = "unnamed_attachment";

struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// GLib's cast and type-check macros are C casts; these are the same checks
// spelled for C++.
bool is_a(GMimeObject* object, GType type) {
  return object != nullptr && g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(object), type) != 0;
}
template <typename T>
T* as(GMimeObject* object) {
  return reinterpret_cast<T*>(object);
}

// A header field line (RFC 5322 2.2): a name of printable ASCII other than
// ":" (blanks before the colon allowed, as the obsolete syntax has it),
// then the colon. An mbox "From " separator counts too, as GMime skips it.
bool is_field_line(std::string_view line, bool first) {
  if (first && line.starts_with("From ")) return true;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::size_t end = colon;
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  if (end == 0) return false;
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// The message as a tolerant reader sees it, in the form GMime reads it
// right. GMime gives up on a message whose first line is not a header
// field, and drops the lines of a header block that no blank line ends.
// Read instead: a message whose first line is not a field is all body; a
// header block ends at its blank line or at the first line that is neither
// a field nor a continuation of one, which then begins the body. Only such
// a message is copied (with the missing blank line put in); every other
// one is read as it is.
std::optional<std::string> tolerant_form(std::string_view raw) {
  std::size_t pos = 0;
  bool first = true;
  while (pos < raw.size()) {
    std::size_t end = raw.find('\n', pos);
    std::string_view line = raw.substr(pos, end == std::string_view::npos ? raw.size() - pos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;  // the blank line that ends the header block
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    if (!(continuation ? !first : is_field_line(line, first))) {
      std::string out(raw.substr(0, pos));
      out += raw.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
      out.append(raw.substr(pos));
      return out;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
    first = false;
  }
  // Header fields only (or nothing at all): GMime reads fields without a
  // body; an empty message it refuses, so it gets an empty header block.
  if (raw.empty()) return std::string("\r\n");
  return std::nullopt;
}

GPtr<GMimeMessage> construct(std::string_view bytes) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

// Every byte sequence reads as a message: at worst one without header
// fields whose body is the whole text.
Result<GPtr<GMimeMessage>> parse_message(std::string_view raw) {
  ensure_gmime();
  auto tolerant = tolerant_form(raw);
  GPtr<GMimeMessage> message = construct(tolerant ? std::string_view(*tolerant) : raw);
  if (!message) message = construct("\r\n" + std::string(raw));
  if (!message) return Error("Failed to parse message: no message headers found");
  return message;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// RFC 2045 5.1: a token, "/", a token (blanks and comments around them
// are left to GMime).
bool valid_content_type(std::string_view value) {
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r' || value[i] == '\n')) ++i;
  };
  const auto token = [&] {
    const std::size_t start = i;
    while (i < value.size()) {
      const auto c = static_cast<unsigned char>(value[i]);
      if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr) break;
      ++i;
    }
    return i > start;
  };
  skip_blanks();
  if (!token()) return false;
  skip_blanks();
  if (i == value.size() || value[i] != '/') return false;
  ++i;
  skip_blanks();
  return token();
}

std::string mime_type_of(GMimeObject* part) {
  // RFC 2045 5.2: a Content-Type that cannot be read ("text" without its
  // subtype) is taken as the default, text/plain, where GMime would say
  // application/octet-stream.
  const char* declared = g_mime_object_get_header(part, "Content-Type");
  if (declared != nullptr && !valid_content_type(declared)) return "text/plain";
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (type == nullptr) return "text/plain";
  char* text = g_mime_content_type_get_mime_type(type);
  // GMime hands the type over as the message wrote it, any bytes included.
  std::string out = valid_utf8(lower_ascii(text != nullptr ? text : ""));
  g_free(text);
  return out;
}

std::optional<std::string> disposition_filename(GMimeObject* part) {
  const char* v = g_mime_object_get_content_disposition_parameter(part, "filename");
  if (v == nullptr) return std::nullopt;
  return valid_utf8(v);
}

std::optional<std::string> content_type_name(GMimeObject* part) {
  const char* v = g_mime_object_get_content_type_parameter(part, "name");
  if (v == nullptr) return std::nullopt;
  return valid_utf8(v);
}

std::string stream_bytes(GMimeStream* mem) {
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(mem));
  if (bytes == nullptr || bytes->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The part's body after transfer decoding; nullopt when it cannot be
// decoded. Containers (multiparts, attached messages) have no transfer
// encoding of their own: their body is their content as written.
std::optional<std::string> decoded_bytes(GMimeObject* part) {
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  if (is_a(part, g_mime_part_get_type())) {
    GMimeDataWrapper* content = g_mime_part_get_content(as<GMimePart>(part));
    if (content == nullptr) return std::string();
    if (g_mime_data_wrapper_write_to_stream(content, mem.get()) < 0) return std::nullopt;
  } else {
    // Mail travels with CRLF line ends; GMime writes LF unless told.
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    const auto written = g_mime_object_write_content_to_stream(part, options, mem.get());
    g_mime_format_options_free(options);
    if (written < 0) return std::nullopt;
  }
  return stream_bytes(mem.get());
}

bool is_utf8_name(const std::string& charset) {
  const std::string c = lower_ascii(charset);
  return c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii";
}

// Converts bytes in `charset` to UTF-8. Bytes the charset does not define
// become U+FFFD and the conversion goes on after them, so one bad byte never
// costs the rest of the body. An unknown charset leaves the bytes as they
// are (then made valid UTF-8 by the caller).
std::string to_utf8(const std::string& bytes, const std::string& charset) {
  if (charset.empty() || is_utf8_name(charset)) return bytes;
  iconv_t cd = g_mime_iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return bytes;

  std::string out;
  std::string chunk(4096, '\0');
  char* in = const_cast<char*>(bytes.data());  // iconv's signature; the input is not written
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = chunk.data();
    size_t dst_left = chunk.size();
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(chunk.data(), chunk.size() - dst_left);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    out += "\xEF\xBF\xBD";
    if (errno == EINVAL) break;  // truncated sequence at the end
    ++in;                        // EILSEQ: skip the byte it cannot read
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  {
    // Flush any shift state of stateful charsets (ISO-2022-JP).
    char* dst = chunk.data();
    size_t dst_left = chunk.size();
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(chunk.data(), chunk.size() - dst_left);
  }
  g_mime_iconv_close(cd);
  return out;
}

// The declared charset, "" when none. GMime keeps no parameters of a
// Content-Type it could not read, so those are read again behind a valid
// type ("text; charset=x" has the charset x).
std::string charset_of(GMimeObject* part) {
  const char* declared = g_mime_object_get_header(part, "Content-Type");
  if (declared == nullptr || valid_content_type(declared)) {
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    return charset != nullptr ? charset : "";
  }
  const char* params = std::strchr(declared, ';');
  if (params == nullptr) return "";
  GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, (std::string("text/plain") + params).c_str()));
  const char* charset = type ? g_mime_content_type_get_parameter(type.get(), "charset") : nullptr;
  return charset != nullptr ? charset : "";
}

// The part's body as text: transfer-decoded, then converted from its
// declared charset. Empty when it cannot be decoded.
std::string decoded_text(GMimeObject* part) {
  auto bytes = decoded_bytes(part);
  if (!bytes) return {};
  return valid_utf8(to_utf8(*bytes, charset_of(part)));
}

// A multipart in which no part was found (its boundary is missing, or
// never occurs) is read as the text it holds, as a reader without MIME
// would show it; nullopt for any other part.
std::optional<std::string> unsplit_multipart_text(GMimeObject* part) {
  if (!is_a(part, g_mime_multipart_get_type())) return std::nullopt;
  auto* multipart = as<GMimeMultipart>(part);
  if (g_mime_multipart_get_count(multipart) != 0) return std::nullopt;
  const char* prologue = g_mime_multipart_get_prologue(multipart);
  return valid_utf8(prologue != nullptr ? prologue : "");
}

// Visits `part` and then its sub-parts, first to last. `visit` answers false
// to end the walk early.
bool walk(GMimeObject* part, const std::function<bool(GMimeObject*)>& visit) {
  if (part == nullptr) return true;
  if (!visit(part)) return false;
  if (is_a(part, g_mime_multipart_get_type())) {
    auto* multipart = as<GMimeMultipart>(part);
    const int n = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < n; ++i) {
      if (!walk(g_mime_multipart_get_part(multipart, i), visit)) return false;
    }
  }
  return true;
}

}  // namespace

Result<std::vector<MimeHeader>> parse_headers(std::string_view raw_message) {
  auto message = parse_message(raw_message);
  if (!message) return message.error();
  std::vector<MimeHeader> out;
  GMimeHeaderList* list = g_mime_object_get_header_list(reinterpret_cast<GMimeObject*>(message->get()));
  const int n = list != nullptr ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(h);
    const char* value = g_mime_header_get_value(h);
    out.push_back({valid_utf8(name != nullptr ? name : ""), valid_utf8(value != nullptr ? value : "")});
  }
  return out;
}

std::optional<std::string> first_header(const std::vector<MimeHeader>& headers, std::string_view lower_name) {
  for (const auto& h : headers) {
    if (lower_ascii(h.name) == lower_name) return h.value;
  }
  return std::nullopt;
}

Result<EmailDetails> parse_parts(std::string_view raw_message) {
  auto message = parse_message(raw_message);
  if (!message) return message.error();
  EmailDetails out;
  walk(g_mime_message_get_mime_part(message->get()), [&out](GMimeObject* part) {
    const std::string type = mime_type_of(part);
    if (type == "text/plain" && !out.body_text) {
      out.body_text = decoded_text(part);
    } else if (auto text = unsplit_multipart_text(part); text && !out.body_text) {
      out.body_text = std::move(text);
    } else if (type == "text/html" && !out.body_html) {
      out.body_html = decoded_text(part);
    } else if (auto filename = disposition_filename(part)) {
      out.attachments.push_back({*filename, type, decoded_bytes(part).value_or("").size()});
    } else if (type.starts_with("image/") || type.starts_with("application/")) {
      out.attachments.push_back(
          {content_type_name(part).value_or(kUnnamedAttachment), type, decoded_bytes(part).value_or("").size()});
    }
    return true;
  });
  return out;
}

Result<std::optional<std::string>> find_attachment(std::string_view raw_message, std::string_view filename) {
  auto message = parse_message(raw_message);
  if (!message) return message.error();
  std::optional<std::string> found;
  walk(g_mime_message_get_mime_part(message->get()), [&](GMimeObject* part) {
    auto name = disposition_filename(part);
    if (!name) name = content_type_name(part);
    if (name && *name == filename) {
      found = decoded_bytes(part).value_or("");
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace vo
