/*
 * Renders one message as the text of each output format: emlx and mbox from the raw bytes, and
 * HTML, plain text, JSON and CSV from the MessageInfo. The functions return strings and touch no
 * files. For HTML, a page is the document start, one or more fragments and the document end, and
 * render_html_document joins them for a single message. The formats that show bodies or
 * attachments find them only in a MessageInfo read with ReadDepth::Parts.
 */
#include "renderers.h"

#include "common/json_text.h"

namespace orrivel {
namespace {

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Drops tags and decodes the few entities that matter for reading.
std::string html_to_text(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out += c;
  }
  // "&amp;" has to come last: "&amp;lt;" then becomes the text "&lt;", whereas decoding it first
  // would leave a "&lt;" that turns into "<". The search resumes after the replacement, so
  // "&amp;amp;" is decoded once, to "&amp;".
  for (auto [entity, ch] : {std::pair{"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                            {"&#39;", "'"}, {"&amp;", "&"}}) {
    std::string e = entity;
    for (auto p = out.find(e); p != std::string::npos; p = out.find(e, p + 1)) out.replace(p, e.size(), ch);
  }
  return out;
}

std::string body_text(const MessageInfo& m) {
  // The plain body is preferred; the HTML one is reduced to text only when there is no plain body,
  // and a message with neither gives an empty string.
  if (m.details.body_text) return *m.details.body_text;
  if (m.details.body_html) return html_to_text(*m.details.body_html);
  return {};
}

// RFC 4180 quoting. A cell that a spreadsheet would take for a formula
// (one beginning with "=", "+", "-", "@", a tab or a CR: a subject such as
// =HYPERLINK(...)) gets a leading single quote, so it stays text.
std::string csv_field(std::string_view s) {
  std::string v = vo::valid_utf8(s);
  // The quote goes in before the check for special characters, so a cell can get both treatments:
  // =A1,B1 becomes '=A1,B1 and is then written as "'=A1,B1".
  if (!v.empty() && std::string_view("=+-@\t\r").find(v.front()) != std::string_view::npos) v.insert(0, 1, '\'');
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string attachment_names(const MessageInfo& m) {
  std::string out;
  for (const auto& a : m.details.attachments) out += (out.empty() ? "" : "; ") + a.filename;
  return out;
}

}  // namespace

std::string render_emlx(std::string_view raw) {
  // The first line is the length of the message in bytes, which tells a reader where the message
  // stops and the property list begins. The count must therefore match exactly what is appended:
  // `raw` goes in unchanged, without an added line end.
  std::string out = std::to_string(raw.size()) + "\n";
  out.append(raw);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>flags</key>\n\t<integer>0</integer>\n</dict>\n</plist>\n";
  return out;
}

std::string render_mbox_entry(const MessageInfo& m, std::string_view raw) {
  std::string out = mbox_from_line(m) + "\n";
  // Leaves about 2% of room for added ">" characters and 2 bytes for the closing line ends, so
  // that a large message rarely needs a second allocation.
  out.reserve(out.size() + raw.size() + raw.size() / 50 + 2);
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? raw.size() : end + 1;
    std::string_view line = raw.substr(pos, next - pos);
    // A line that is "From " after zero or more ">" gets one more ">": "From me" becomes ">From
    // me", and ">From me" becomes ">>From me". A reader can undo this by removing one ">" from
    // each such line, and no body line can be taken for a separator.
    std::size_t quotes = line.find_first_not_of('>');
    if (quotes != std::string_view::npos && line.substr(quotes).rfind("From ", 0) == 0) out += '>';
    out.append(line);
    pos = next;
  }
  // A last line without "\n" is ended first, so that the "\n" after it makes a real blank line
  // before the next entry's separator.
  if (out.empty() || out.back() != '\n') out += '\n';
  out += '\n';
  return out;
}

// A written page is opened later in any browser: nothing in it may reach
// the network. A message's own styles and images inline, data: and cid:,
// stay; remote images (tracking pixels), style sheets, fonts, frames,
// scripts and requests do not load.
const std::string kPagePolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src data: cid:; media-src data:; font-src data:; frame-src 'none'; base-uri 'none'; form-action 'none'\">\n";

// The policy stands ahead of the title and the style block, and its 'unsafe-inline' for styles is
// what lets the page's own style block apply. The title is escaped because it can be a message's
// subject.
std::string html_document_start(const std::string& title) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n" + kPagePolicy + "<title>" + html_escape(title) +
         "</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         "th{text-align:left;padding-right:1em;vertical-align:top}iframe{width:100%;height:40em;border:1px solid #ccc}"
         "article{border-bottom:1px solid #999;padding-bottom:2em;margin-bottom:2em}</style>\n</head>\n<body>\n";
}

std::string html_document_end() { return "</body>\n</html>\n"; }

std::string render_html_fragment(const MessageInfo& m, const std::string& folder) {
  std::string out = "<article>\n<h1>" + html_escape(m.subject) + "</h1>\n<table>\n";
  for (auto [label, value] : {std::pair<const char*, const std::string*>{"From", &m.from}, {"To", &m.to},
                              {"Cc", &m.cc}, {"Date", &m.date}, {"Folder", &folder}}) {
    // Empty fields get no row, so a message without Cc shows no blank Cc line.
    if (!value->empty()) out += std::string("<tr><th>") + label + "</th><td>" + html_escape(*value) + "</td></tr>\n";
  }
  out += "</table>\n";
  if (!m.details.attachments.empty()) {
    out += "<p>Attachments:</p>\n<ul>\n";
    for (const auto& a : m.details.attachments)
      out += "<li>" + html_escape(a.filename) + " (" + html_escape(a.mime_type) + ", " + std::to_string(a.size) +
             " bytes)</li>\n";
    out += "</ul>\n";
  }
  // The HTML body becomes the value of the srcdoc attribute, so it must be escaped whole: a bare
  // quote in it would end the attribute and spill the message into the page. The browser undoes
  // the escaping once and sees the original markup. The sandbox attribute without a value keeps
  // scripts and forms in the frame from running.
  if (m.details.body_html)
    // The message's document carries the policy too, for a browser that
    // does not hand it down to the frame.
    out += "<iframe sandbox srcdoc=\"" + html_escape(kPagePolicy + *m.details.body_html) + "\"></iframe>\n";
  else
    out += "<pre>" + html_escape(body_text(m)) + "</pre>\n";
  return out + "</article>\n";
}

std::string render_html_document(const MessageInfo& m, const std::string& folder) {
  return html_document_start(m.subject) + render_html_fragment(m, folder) + html_document_end();
}

std::string render_text(const MessageInfo& m, const std::string& folder) {
  std::string out;
  for (auto [label, value] : {std::pair<const char*, const std::string*>{"From", &m.from}, {"To", &m.to},
                              {"Cc", &m.cc}, {"Subject", &m.subject}, {"Date", &m.date}, {"Folder", &folder}}) {
    if (!value->empty()) out += std::string(label) + ": " + *value + "\n";
  }
  if (!m.details.attachments.empty()) out += "Attachments: " + attachment_names(m) + "\n";
  out += "\n" + body_text(m);
  // `out` holds at least the "\n" added just before, so back() is valid even when there are no
  // headers and no body.
  if (out.back() != '\n') out += '\n';
  return out;
}

std::string render_json(const MessageInfo& m, const std::string& folder) {
  vo::ojson o;
  o["folder"] = folder;
  o["subject"] = m.subject;
  o["from"] = m.from;
  o["to"] = m.to;
  o["cc"] = m.cc;
  o["date"] = m.date;
  o["message_id"] = m.message_id;
  // A missing body is written as null, which keeps it apart from a body that is present but empty
  // (""). The keys are there in both cases.
  o["body_text"] = m.details.body_text ? vo::ojson(*m.details.body_text) : vo::ojson(nullptr);
  o["body_html"] = m.details.body_html ? vo::ojson(*m.details.body_html) : vo::ojson(nullptr);
  o["attachments"] = vo::to_json(m.details.attachments);
  return vo::json_text_indented(o);
}

// The column order here must match render_csv_row, which writes its seven values by position; a
// column added to one has to be added to the other.
std::string csv_header() { return "Folder,Date,From,To,Subject,Attachments,Size\r\n"; }

std::string render_csv_row(const MessageInfo& m, const std::string& folder, std::size_t size) {
  return csv_field(folder) + "," + csv_field(m.date) + "," + csv_field(m.from) + "," + csv_field(m.to) + "," +
         csv_field(m.subject) + "," + csv_field(attachment_names(m)) + "," + std::to_string(size) + "\r\n";
}

}  // namespace orrivel
