// How one message looks in each readable format.
#pragma once

#include <string>
#include <string_view>

#include "message_info.h"

namespace orrivel {

// Apple Mail's emlx: the byte count on its own line, the message, then a
// property list with the flags.
std::string render_emlx(std::string_view raw);

// mboxrd: the separator line, the message with every line that starts with
// ">*From " quoted once more, and an empty line.
std::string render_mbox_entry(const MessageInfo& m, std::string_view raw);

// A whole HTML document for one message, or the fragment for a document
// holding many (html_document_start/end around them). The message's own
// HTML is shown inside a sandboxed frame, so its scripts never run with
// the rights of a local file.
std::string render_html_document(const MessageInfo& m, const std::string& folder);
std::string render_html_fragment(const MessageInfo& m, const std::string& folder);
std::string html_document_start(const std::string& title);
std::string html_document_end();

// Plain text: the main headers, a blank line, the text body (or the HTML
// body with its tags taken out).
std::string render_text(const MessageInfo& m, const std::string& folder);

// One JSON object per message (two-space indentation).
std::string render_json(const MessageInfo& m, const std::string& folder);

// CSV (RFC 4180). Text cells that begin like a formula ("=", "+", "-",
// "@", tab, CR) start with a single quote, so spreadsheets show them as
// text instead of evaluating them.
std::string csv_header();
std::string render_csv_row(const MessageInfo& m, const std::string& folder, std::size_t size);

}  // namespace orrivel
