/*
 * Turns one raw message into the header fields, sender name, point in time and, on request, the
 * bodies and attachments. read_message parses the header block by itself, then derives the sender
 * name and the time from the decoded fields; only ReadDepth::Parts runs the full parse over the
 * whole message. day_of and mbox_from_line format the stored time afterwards. No state is kept
 * between calls.
 */
#include "message_info.h"

#include <gmime/gmime.h>

#include "imap_service/mime/mime_parts.h"

namespace orrivel {
namespace {

std::string header(const std::vector<vo::MimeHeader>& headers, std::string_view lower_name) {
  return vo::first_header(headers, lower_name).value_or("");
}

std::optional<std::time_t> parse_date(const std::string& value) {
  if (value.empty()) return std::nullopt;
  GDateTime* dt = g_mime_utils_header_decode_date(value.c_str());
  if (dt == nullptr) return std::nullopt;
  std::time_t t = static_cast<std::time_t>(g_date_time_to_unix(dt));
  g_date_time_unref(dt);
  return t;
}

// The display name of the first sender, else its address.
std::string sender_name(const std::string& from) {
  if (from.empty()) return {};
  InternetAddressList* list = internet_address_list_parse(nullptr, from.c_str());
  if (list == nullptr) return from;
  std::string out;
  // The list owns the address and its strings, so the name or address is copied into `out` before
  // the list is released. An empty list, or a first entry that is a group without a name, falls
  // back to the whole header text.
  if (internet_address_list_length(list) > 0) {
    InternetAddress* first = internet_address_list_get_address(list, 0);
    const char* name = internet_address_get_name(first);
    if (name != nullptr && *name != '\0') {
      out = name;
    } else if (g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(first),
                                          internet_address_mailbox_get_type()) != 0) {
      const char* addr = internet_address_mailbox_get_addr(reinterpret_cast<InternetAddressMailbox*>(first));
      if (addr != nullptr) out = addr;
    }
  }
  g_object_unref(list);
  return out.empty() ? from : out;
}

// The header lines and the blank line that ends them: parsing only these
// gives the same header fields without a walk through a large body.
std::string_view header_block(std::string_view raw) {
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find('\n', pos);
    if (end == std::string_view::npos) break;
    std::string_view line = raw.substr(pos, end - pos);
    // With "A: b\r\n\r\nbody" the second line is "\r", so the first 8 bytes are returned. Without
    // a blank line the loop runs out and the whole text counts as headers.
    if (line.empty() || line == "\r") return raw.substr(0, end + 1);
    pos = end + 1;
  }
  return raw;
}

}  // namespace

MessageInfo read_message(std::string_view raw, ReadDepth depth) {
  MessageInfo m;
  if (auto headers = vo::parse_headers(header_block(raw))) {
    m.subject = header(*headers, "subject");
    m.from = header(*headers, "from");
    m.to = header(*headers, "to");
    m.cc = header(*headers, "cc");
    m.date = header(*headers, "date");
    m.message_id = header(*headers, "message-id");
  }
  m.from_name = sender_name(m.from);
  m.when = parse_date(m.date);
  if (depth == ReadDepth::Parts)
    if (auto details = vo::parse_parts(raw)) m.details = std::move(details).value();
  return m;
}

std::string day_of(const MessageInfo& m) {
  if (!m.when) return "undated";
  // The day can differ from the one in the header: 23:30 -0500 on 2024-01-05 gives "2024-01-06".
  std::tm utc{};
  gmtime_r(&*m.when, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
  return buf;
}

std::string mbox_from_line(const MessageInfo& m) {
  // The separator needs some date, so a message without a readable one gets "Thu Jan  1 00:00:00
  // 1970".
  std::time_t t = m.when.value_or(0);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &utc);
  return std::string("From - ") + buf;
}

}  // namespace orrivel
