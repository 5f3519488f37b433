/*
 * Feeds small literal messages to the MIME reader and compares what comes back: the two bodies,
 * the attachment list, the bytes of an attachment looked up by name, and the header fields. The
 * parsing loops name their row with a trace, check that the call succeeded, and only then
 * dereference the result. Some messages embed base64 made by base64_encode, so the encoder is
 * pinned on its own at the end, against fixed strings and GLib's encoder. Expected texts are
 * UTF-8, and sizes are counted after transfer decoding.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imap_service/browse/message_pages.h"
#include "imap_service/mime/mime_parts.h"

namespace vo {
namespace {

using Attachments = std::vector<std::pair<std::string, std::pair<std::string, std::uint64_t>>>;

// Flattens the list to nested pairs, which compare without an operator on the attachment type.
// Order and duplicates survive, so the comparison also checks the walk order: two parts both
// listed as dup.bin must appear twice, in message order.
Attachments listed(const EmailDetails& d) {
  Attachments out;
  for (const auto& a : d.attachments) out.push_back({a.filename, {a.mime_type, a.size}});
  return out;
}

// 7 is odd, so i * 7 runs through all 256 byte values before repeating. 1026 bytes are 342 whole
// groups of three, so the base64 is 1368 characters without padding, and the listed size must be
// 1026, not 1368.
std::string pdf_bytes() {
  std::string b;
  for (int i = 0; i < 1026; ++i) b.push_back(static_cast<char>((i * 7) % 256));
  return b;
}

// Begins directly with its Content-Type field, so the same text can finish a message's header
// block or stand as a nested part after a "--mix" line. The line break before a boundary belongs
// to the boundary, which is why the expected body is "plain body" with no line end.
const std::string kAlternative =
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "plain body\r\n"
    "--alt\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>html body</p>\r\n"
    "--alt--\r\n";

struct WalkCase {
  const char* name;
  std::string message;
  // nullopt means that no part supplied this body, an empty string that the body is there but
  // empty. The empty message expects "" as text and nullopt as HTML.
  std::optional<std::string> body_text;
  std::optional<std::string> body_html;
  // Sizes are those of the decoded content: iVBORw0KGgo= has 12 characters but lists as 8 bytes.
  // The attached message counts 28: a 14-byte header line, two line breaks and 10 bytes of text,
  // without the break before the boundary.
  Attachments attachments;
};

// The rows fix the rules of the walk. The first text/plain part becomes the body even if it has a
// file name; a later one is listed when named and dropped when not. A Content-Disposition filename
// wins over a Content-Type name, so name x.bin with filename dup.bin lists as dup.bin. An image
// with neither still appears, under a placeholder. Undefined bytes are replaced one for one:
// \xFF\xFE gives two U+FFFD.
std::vector<WalkCase> walk_cases() {
  const std::string pdf64 = base64_encode(pdf_bytes());
  return {
      {"alternative gives both bodies",
       "From: a@example.test\r\nMIME-Version: 1.0\r\n" + kAlternative,
       "plain body",
       "<p>html body</p>",
       {}},
      {"mixed with alternative and a base64 pdf",
       "MIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
       "--mix\r\n" +
           kAlternative +
           "--mix\r\n"
           "Content-Type: application/pdf\r\n"
           "Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           pdf64 + "\r\n--mix--\r\n",
       "plain body",
       "<p>html body</p>",
       {{"a.pdf", {"application/pdf", 1026}}}},
      {"inline image without any name, html part missing",
       "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n"
       "--r\r\nContent-Type: text/plain\r\n\r\nsee picture\r\n"
       "--r\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--r--\r\n",
       "see picture",
       std::nullopt,
       {{"unnamed_attachment", {"image/png", 8}}}},
      {"first text/plain with a file name is the body, the second is listed",
       "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
       "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nfirst\r\n"
       "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"more.txt\"\r\n\r\nsecond\r\n"
       "--m\r\nContent-Type: text/plain\r\n\r\nthird, no name\r\n"
       "--m--\r\n",
       "first",
       std::nullopt,
       {{"more.txt", {"text/plain", 6}}}},
      {"text/csv without a file name is nothing; same names are both listed",
       "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
       "--m\r\nContent-Type: text/csv\r\n\r\na,b\r\n"
       "--m\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
       "Content-Disposition: attachment; filename=\"dup.bin\"\r\n\r\n111\r\n"
       "--m\r\nContent-Type: image/gif; name=\"dup.bin\"\r\n\r\n22\r\n"
       "--m--\r\n",
       std::nullopt,
       std::nullopt,
       {{"dup.bin", {"application/octet-stream", 3}}, {"dup.bin", {"image/gif", 2}}}},
      {"RFC 2231 file name, RFC 2047 name parameter, upper-case types",
       "Content-Type: MULTIPART/MIXED; boundary=\"m\"\r\n\r\n"
       "--m\r\nContent-Type: Text/HTML; charset=\"us-ascii\"\r\n\r\n<b>x</b>\r\n"
       "--m\r\nContent-Type: application/pdf\r\n"
       "Content-Disposition: attachment;\r\n filename*0*=UTF-8''%E2%82%AC%20rates;\r\n filename*1=\".pdf\"\r\n\r\nPDF\r\n"
       "--m\r\nContent-Type: image/jpeg; name=\"=?UTF-8?B?w6l0w6kuanBn?=\"\r\n\r\nJPG\r\n"
       "--m--\r\n",
       std::nullopt,
       "<b>x</b>",
       {{"\xE2\x82\xAC rates.pdf", {"application/pdf", 3}}, {"\xC3\xA9t\xC3\xA9.jpg", {"image/jpeg", 3}}}},
      {"ISO-8859-1 quoted-printable body",
       "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "caf=E9 cr=E8me=\r\n br=FBl=E9e\r\n",
       "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\r\n",
       std::nullopt,
       {}},
      {"no Content-Type: the whole body is text",
       "From: a@example.test\r\nSubject: plain\r\n\r\nline one\r\nline two\r\n",
       "line one\r\nline two\r\n",
       std::nullopt,
       {}},
      {"bytes the declared charset does not define become U+FFFD",
       "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
       "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nok \xFF\xFE end\r\n"
       "--b\r\nContent-Type: text/html; charset=x-no-such-charset\r\n\r\n<i>\xE9</i>\r\n"
       "--b--\r\n",
       "ok \xEF\xBF\xBD\xEF\xBF\xBD end",
       "<i>\xEF\xBF\xBD</i>",
       {}},
      {"Shift_JIS body is converted",
       "Content-Type: text/plain; charset=Shift_JIS\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64_encode("\x93\xfa\x96\x7b") + "\r\n",
       "\xE6\x97\xA5\xE6\x9C\xAC",
       std::nullopt,
       {}},
      // Malformed mail, read as tolerant readers do.
      {"first line is not a header field: all body",
       "This line starts the text\r\nSubject: not a header here\r\n\r\nmore\r\n",
       "This line starts the text\r\nSubject: not a header here\r\n\r\nmore\r\n",
       std::nullopt,
       {}},
      {"no blank line after the header block: the first other line begins the body",
       "From: a@example.test\nContent-Type: text/plain\n body continues the field\nthe body\nFrom: b\n",
       "the body\nFrom: b\n",
       std::nullopt,
       {}},
      {"Content-Type without a subtype is text/plain, charset kept",
       "Content-Type: text; charset=iso-8859-1\r\n\r\ncaf\xE9\r\n",
       "caf\xC3\xA9\r\n",
       std::nullopt,
       {}},
      {"a part whose Content-Type cannot be read is text too",
       "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
       "--m\r\nContent-Type: /\r\n\r\nfirst\r\n"
       "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nPDF\r\n"
       "--m--\r\n",
       "first",
       std::nullopt,
       {{"a.pdf", {"application/pdf", 3}}}},
      {"multipart without a boundary is read as its text",
       "Content-Type: multipart/alternative;\r\n\r\nBlah blah\r\n",
       "Blah blah\n",  // GMime hands the text over with LF line ends
       std::nullopt,
       {}},
      {"multipart whose boundary never occurs is read as its text",
       "Content-Type: multipart/mixed; boundary=\"NOPE\"\r\n\r\n--OTHER\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n",
       "--OTHER\nContent-Type: text/html\n\n<b>x</b>\n",
       std::nullopt,
       {}},
      {"empty message", "", "", std::nullopt, {}},
      {"attached message is one part, its text is not the body",
       "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
       "--m\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"fwd.eml\"\r\n\r\n"
       "Subject: inner\r\n\r\ninner text\r\n"
       "--m--\r\n",
       std::nullopt,
       std::nullopt,
       {{"fwd.eml", {"message/rfc822", 28}}}},
  };
}

TEST(ParseParts, WalksFixtures) {
  for (const auto& c : walk_cases()) {
    SCOPED_TRACE(c.name);
    auto d = parse_parts(c.message);
    // Leaves the whole test on failure, since the lines below dereference d; later rows are then
    // not run. A failed EXPECT lets the loop carry on.
    ASSERT_TRUE(d.ok()) << d.error_text();
    EXPECT_EQ(d->body_text, c.body_text);
    EXPECT_EQ(d->body_html, c.body_html);
    EXPECT_EQ(listed(*d), c.attachments);
  }
}

TEST(ParseParts, BodiesAreValidJsonText) {
  // A body with undefined bytes must still serialise: the page gets text.
  auto d = parse_parts("Content-Type: text/plain; charset=utf-8\r\n\r\n\xC3\x28 \xF0\x28\x8C\x28\r\n");
  ASSERT_TRUE(d.ok());
  // The body must pass through valid_utf8 unchanged, so parse_parts itself has to deliver repaired
  // text. In the input, \xC3 and \xF0 each announce a longer sequence but are followed by a plain
  // "(".
  EXPECT_EQ(valid_utf8(*d->body_text), *d->body_text);
  EXPECT_NO_THROW((void)to_json(*d).dump());
}

// A nested multipart is walked before the siblings that follow it, so wanted.pdf resolves to
// "first" inside it and not to the later top-level part holding "second".
TEST(FindAttachment, FirstPartByNameInWalkOrder) {
  const std::string msg =
      "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
      "--m\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
      "--m\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\n\r\nPNG\r\n"
      "--m\r\nContent-Type: application/pdf; name=\"wanted.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"other.pdf\"\r\n\r\nnot this one\r\n"
      "--m\r\nContent-Type: multipart/mixed; boundary=\"n\"\r\n\r\n"
      "--n\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"wanted.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      base64_encode("first") +
      "\r\n"
      "--n--\r\n"
      "--m\r\nContent-Type: application/pdf; name=\"wanted.pdf\"\r\n\r\nsecond\r\n"
      "--m\r\nContent-Type: application/zip\r\n"
      "Content-Disposition: attachment; filename*=UTF-8''%C3%BCber.zip\r\n\r\nZIP\r\n"
      "--m--\r\n";
  struct Case {
    const char* wanted;
    // nullopt is the answer for a name that no part has. That is a successful result, so the loop
    // asserts r.ok() for those rows too.
    std::optional<std::string> bytes;
  };
  // The literal for the last name is split after \xBC because a hex escape swallows all hex digits
  // that follow it, and "b" and "e" are hex digits.
  for (const auto& c : std::vector<Case>{
           {"wanted.pdf", "first"},           // nested, decoded; the name-only decoy above is skipped
           {"other.pdf", "not this one"},     //
           {"unnamed_attachment", std::nullopt},  // the walk's placeholder is no name
           {"Wanted.pdf", std::nullopt},      // case-sensitive
           {"\xC3\xBC" "ber.zip", "ZIP"},     // RFC 2231 names compare decoded
       }) {
    SCOPED_TRACE(c.wanted);
    auto r = find_attachment(msg, c.wanted);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(*r, c.bytes);
  }
}

TEST(ParseHeaders, DecodesAndFindsFirstByName) {
  auto h = parse_headers(
      "Received: x\r\n"
      "SUBJECT: =?ISO-8859-1?Q?Gr=FC=DFe?= aus\r\n"
      " Berlin\r\n"
      "Subject: second\r\n"
      "from: =?UTF-8?B?SsO8cmdlbg==?= <j@example.test>\r\n"
      "Date: Mon, 1 Jan 2024 10:00:00 +0100\r\n"
      "X-Empty:\r\n\r\n");
  ASSERT_TRUE(h.ok()) << h.error_text();
  // Lookup ignores case and takes the first match, so SUBJECT wins over the later Subject. The
  // folded line joins with one blank, and the Latin-1 bytes FC and DF become C3 BC and C3 9F.
  EXPECT_EQ(first_header(*h, "subject"), "Gr\xC3\xBC\xC3\x9F" "e aus Berlin");
  EXPECT_EQ(first_header(*h, "from"), "J\xC3\xBCrgen <j@example.test>");
  EXPECT_EQ(first_header(*h, "date"), "Mon, 1 Jan 2024 10:00:00 +0100");
  // A field with no value gives an empty string, a missing one nullopt, so a caller's value_or
  // replaces only the missing one.
  EXPECT_EQ(first_header(*h, "x-empty"), "");
  EXPECT_EQ(first_header(*h, "to"), std::nullopt);
}

// Reading ends at the first line that cannot be a field, and the fields before it are kept without
// an error. If the very first line is unusable the list is empty, even with a good Subject line
// below it. The mbox separator is the exception: it is skipped and the fields after it are read.
TEST(ParseHeaders, MalformedHeaderBlocksStillRead) {
  struct Case {
    const char* name;
    // The binary row passes its length, 8, because the text starts with a NUL. Built from the bare
    // literal, the string would be empty and only repeat the "empty" row.
    std::string raw;
    std::vector<std::string> names;
  };
  for (const auto& c : std::vector<Case>{
           {"first line is prose", "Dear reader,\r\nSubject: x\r\n\r\n", {}},
           {"first line is a continuation", " folded\r\nSubject: x\r\n\r\n", {}},
           {"first line is binary", std::string("\x00\x01\x02 data", 8), {}},
           {"empty", "", {}},
           {"block ends at a line without a colon", "Subject: s\r\nX Bad Header\r\nFrom: a\r\n\r\nb\r\n", {"Subject"}},
           {"8-bit name ends the block", "Subject: s\r\nN\xE4me: v\r\n", {"Subject"}},
           {"fields without any body", "Subject: s\r\nFrom: a", {"Subject", "From"}},
           {"blank before the colon is still a field", "Subject : s\r\n\r\n", {"Subject"}},
           {"mbox separator line", "From a@example.test Mon Jan  1 00:00:00 2024\nSubject: s\n\nb\n", {"Subject"}},
       }) {
    SCOPED_TRACE(c.name);
    auto h = parse_headers(c.raw);
    ASSERT_TRUE(h.ok()) << h.error_text();
    std::vector<std::string> names;
    for (const auto& f : *h) names.push_back(f.name);
    EXPECT_EQ(names, c.names);
  }
}

// The unit is chosen from the byte count before rounding, so 1048575 stays in KB and prints as
// 1024.0 KB. MB is the largest unit reached: the highest 32-bit value still prints in it.
TEST(FormatSize, Boundaries) {
  struct Case {
    std::uint32_t bytes;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{0, "0 B"},
                                         {1023, "1023 B"},
                                         {1024, "1.0 KB"},
                                         {1280, "1.2 KB"},  // 1.25 exactly: ties go to the even tenth
                                         {1536, "1.5 KB"},
                                         {2048, "2.0 KB"},
                                         {1048575, "1024.0 KB"},
                                         {1048576, "1.0 MB"},
                                         {4294967295u, "4096.0 MB"}}) {
    EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
  }
}

TEST(Base64, PaddedOneLine) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  // FB FF splits into the six-bit values 62, 63 and 60, which give "+/8". This pins the standard
  // alphabet, not the URL variant with "-" and "_".
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
  // 3000 bytes make 4000 characters, well past the 76 at which MIME encoders usually wrap, so
  // wrapping would show here.
  EXPECT_EQ(base64_encode(std::string(3000, 'x')).find('\n'), std::string::npos);
}

// RFC 4648's vectors, every tail length, every bit pattern in the last
// group, and text appended to.
TEST(Base64, TailsAndAppending) {
  struct Case {
    // Rows with NUL bytes give an explicit length, since a string built from a bare literal stops
    // at the first NUL.
    std::string bytes, text;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"f", "Zg=="},
                                         {"fo", "Zm8="},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="},
                                         {"fooba", "Zm9vYmE="},
                                         {"foobar", "Zm9vYmFy"},
                                         {std::string("\0", 1), "AA=="},
                                         {std::string("\0\0", 2), "AAA="},
                                         {std::string("\0\0\0", 3), "AAAA"},
                                         {"\xFF", "/w=="},
                                         {"\xFF\xFF", "//8="},
                                         {"\xFF\xFF\xFF", "////"},
                                         {"\xFB\xEF\xBE", "++++"}}) {
    EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
    // The prefix is 6 characters long, not a multiple of four, so padding has to follow from the
    // input length and not from the length of the line. For "f" the line must end as {"x":"Zg==,
    // and for empty input it stays as it was.
    std::string line = R"({"x":")";
    append_base64(line, c.bytes);
    EXPECT_EQ(line, R"({"x":")" + c.text) << c.text;
  }
}

// A message of several MB, every byte value at every place in a group,
// against GLib's encoder.
TEST(Base64, LargeBodyMatchesReferenceEncoder) {
  std::string body;
  // Adding i / 256 shifts each block of 256 by one, so the data does not simply repeat: byte 0 is
  // 0 and byte 256 is 1.
  for (std::size_t i = 0; body.size() < (5u << 20) + 2; ++i)
    body.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  // The sizes 5242880, 5242881 and 5242882 leave remainders 2, 0 and 1 when divided by three, so
  // each kind of tail is covered.
  for (std::size_t size : {body.size() - 2, body.size() - 1, body.size()}) {
    const std::string_view part(body.data(), size);
    gchar* reference = g_base64_encode(reinterpret_cast<const guchar*>(part.data()), part.size());
    // The result is kept as a bool so that the reference can be freed before the check, and so
    // that a failure prints the size instead of two strings of about 7 MB.
    const bool same = base64_encode(part) == reference;
    g_free(reference);
    EXPECT_TRUE(same) << size;
  }
}

}  // namespace
}  // namespace vo
