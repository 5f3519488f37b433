// The MIME walk over raw message bytes (RFC 5322 / RFC 2045-2049), built on
// GMime 3. Everything here takes the raw bytes of one message (or of one
// header block) and hands back our own records; no GMime type leaves this
// module.
//
// Texts that come out of here are always valid UTF-8: headers are unfolded
// and RFC 2047-decoded, parameter values RFC 2231-decoded, text bodies
// converted from their declared charset, and any byte that still cannot be
// read becomes U+FFFD. Bodies that cannot be decoded at all are empty, never
// an error.
//
// Malformed mail is read as tolerant readers read it, so every byte
// sequence is some message:
// - a message whose first line is not a header field is all body;
// - a header block that no blank line ends, ends at the first line that is
//   neither a field nor a continuation line; that line begins the body;
// - a Content-Type that cannot be read (RFC 2045 5.2; "text" without a
//   subtype) is text/plain;
// - a multipart in which no part was found (no boundary, or one that never
//   occurs) is read as the text it holds.
//
// Thread safety: every call parses its own copy of the bytes; calls may run
// on any thread at the same time (GMime is initialised once, on first use).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imap_service/mime/base64.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

struct MimeHeader {
  std::string name;   // as written
  std::string value;  // unfolded, RFC 2047-decoded, valid UTF-8
};

// The top-level headers of a message (or of a header block alone), in the
// order written.
Result<std::vector<MimeHeader>> parse_headers(std::string_view raw_message);

// The value of the first header whose lower-cased name equals `lower_name`.
std::optional<std::string> first_header(const std::vector<MimeHeader>& headers, std::string_view lower_name);

// Splits a message into its bodies and its attachment list. Parts are visited
// first to last, each part before its sub-parts:
// - the first text/plain part is `body_text`, the first text/html part is
//   `body_html` (even when they carry a file name);
// - any other part with a Content-Disposition "filename" is an attachment
//   under that name, whatever its type or disposition;
// - otherwise image/* and application/* parts are attachments under their
//   Content-Type "name", or "unnamed_attachment".
// An attachment's size is its byte count after transfer decoding. A message
// without Content-Type is one text/plain part; a multipart without parts is
// a text/plain part holding its text. An attached message
// (message/rfc822) is a single part: its own parts are not visited.
Result<EmailDetails> parse_parts(std::string_view raw_message);

// The transfer-decoded bytes of the first part, in the order of
// parse_parts, whose name equals `filename` byte for byte; nullopt when none
// does. A part's name is its Content-Disposition "filename" when it has one
// (its Content-Type "name" is then not looked at), else its Content-Type
// "name". Names are compared in the form parse_parts reports them.
Result<std::optional<std::string>> find_attachment(std::string_view raw_message, std::string_view filename);

}  // namespace vo
