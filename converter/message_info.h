// What the writers need to know of one message, read from its raw bytes.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "imap_service/mime/mail_records.h"

namespace orrivel {

struct MessageInfo {
  std::string subject;
  std::string from;       // the From header as decoded
  std::string from_name;  // the sender's display name, else the address
  std::string to;
  std::string cc;
  std::string date;       // the Date header as decoded
  std::optional<std::time_t> when;  // the Date header as a point in time
  std::string message_id;
  vo::EmailDetails details;  // bodies and attachment list
};

// How much of a message a format looks at: the header fields only, or
// also the bodies and the attachment list (a full MIME parse, by far the
// dearer part for large messages).
enum class ReadDepth { Headers, Parts };

// Never fails: what cannot be read stays empty.
MessageInfo read_message(std::string_view raw, ReadDepth depth);

// "2024-01-05" in UTC, or "undated".
std::string day_of(const MessageInfo& m);

// The mbox separator line for the message, without its line end:
// "From - Fri Jan  5 09:30:00 2024".
std::string mbox_from_line(const MessageInfo& m);

}  // namespace orrivel
