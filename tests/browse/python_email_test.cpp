// The MIME walk and the header row over the sample messages of Python's
// email package tests (Debian package libpython3.11-testsuite): ordinary
// mail from many mailers and a long list of malformed ones. Each row is
// what the preview shows for that message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "imap_service/mime/mime_parts.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// Fixed to the directory of the Python 3.11 package, because the table's sizes and texts belong to
// those files. Another set of samples would need its rows checked again.
const fs::path kData = "/usr/lib/python3.11/test/test_email/data";

// A body by its size and first bytes (enough to tell the part apart).
struct Body {
  // Length of the whole body in bytes of UTF-8, not in characters: the HTML of msg_10 counts 46,
  // and its first character alone takes two of them.
  std::size_t size;
  // Longer bodies are cut to their first 30 bytes, shorter ones are written out whole, such as
  // "One" with size 3. A difference after the cut shows only if it also changes the size.
  std::string start;
};

using Attachment = std::tuple<std::string, std::string, std::uint64_t>;

// Holds what the preview would display, with the fallbacks for absent fields already filled in, so
// a row can be compared directly with the parsed result.
struct Row {
  const char* file;
  // A missing From is written "Unknown", a missing Subject "(No Subject)" and a missing Date as an
  // empty string. The date is the field's own text, not a parsed time, so a trailing "(EDT)" stays
  // in it.
  std::string from, subject, date;
  // nullopt and Body{0, ""} are different answers. msg_06 has no body of either kind, while msg_08
  // has both and both are empty; mixing them up fails the presence check in expect_body.
  std::optional<Body> text, html;
  // File name, type and decoded size, in the order of the walk. Equal entries are repeated and not
  // merged, as in msg_39 with its six empty unnamed parts.
  std::vector<Attachment> attachments;
};

const std::vector<Row>& rows() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls do not build the table again.
  static const std::vector<Row> table = {
      {"msg_01.txt", "bbb@ddd.com (John X. Doe)", "This is a test message", "Fri, 4 May 2001 14:05:44 -0400",
       Body{37, "\nHi,\n\nDo you like this message"}, std::nullopt,
       {}},
      {"msg_02.txt", "ppp-request@zzz.org", "Ppp digest, Vol 1 #2 - 5 msgs", "Fri, 20 Apr 2001 20:18:00 -0400 (EDT)",
       Body{405, "Send Ppp mailing list submissi"}, std::nullopt,
       {}},
      {"msg_03.txt", "bbb@ddd.com (John X. Doe)", "This is a test message", "Fri, 4 May 2001 14:05:44 -0400",
       Body{37, "\nHi,\n\nDo you like this message"}, std::nullopt,
       {}},
      {"msg_04.txt", "barry@python.org (Barry A. Warsaw)", "a simple multipart", "Tue, 11 Sep 2001 00:05:05 -0400",
       Body{48, "a simple kind of mirror\nto ref"}, std::nullopt,
       {{"msg.txt", "text/plain", 48}}},
      {"msg_05.txt", "foo", "bar", "",
       Body{18, "Yadda yadda yadda\n"}, std::nullopt,
       {}},
      // A message whose whole content is an attached message: its parts are not walked.
      {"msg_06.txt", "barry@python.org (Barry A. Warsaw)", "forwarded message from Barry A. Warsaw", "Thu, 13 Sep 2001 17:28:42 -0400",
       std::nullopt, std::nullopt,
       {}},
      {"msg_07.txt", "Barry <barry@digicool.com>", "Here is your dingus fish", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{36, "Hi there,\n\nThis is the dingus "}, std::nullopt,
       {{"dingusfish.gif", "image/gif", 3512}}},
      {"msg_08.txt", "Barry Warsaw <barry@python.org>", "Lyrics", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{0, ""}, Body{0, ""},
       {}},
      {"msg_09.txt", "Barry Warsaw <barry@python.org>", "Lyrics", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{0, ""}, Body{0, ""},
       {}},
      {"msg_10.txt", "Barry Warsaw <barry@python.org>", "Lyrics", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{32, "This is a 7bit encoded message"}, Body{46, "\xC2\xA1This is a Quoted Printable e"},
       {}},
      {"msg_11.txt", "Unknown", "The enclosing message", "",
       std::nullopt, std::nullopt,
       {}},
      {"msg_12.txt", "Barry Warsaw <barry@python.org>", "Lyrics", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{0, ""}, Body{0, ""},
       {}},
      {"msg_12a.txt", "Barry Warsaw <barry@python.org>", "Lyrics", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{0, ""}, Body{0, ""},
       {}},
      {"msg_13.txt", "Barry <barry@digicool.com>", "Here is your dingus fish", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{18, "A text/plain part\n"}, std::nullopt,
       {{"dingusfish.gif", "image/gif", 3512}}},
      // "Content-Type: text" without a subtype: text/plain, not an attachment.
      {"msg_14.txt", "bbb@ddd.com (John X. Doe)", "This is a test message", "Fri, 4 May 2001 14:05:44 -0400",
       Body{225, "\nHi,\n\nI'm sorry but I'm using "}, std::nullopt,
       {}},
      {"msg_15.txt", "xx@xx.dk", "XX", "",
       Body{20, "Some removed test. \n"}, Body{98, "<HTML>\n<HEAD>\n<TITLE>Some remo"},
       {{"xx.gif", "image/gif", 21}}},
      {"msg_16.txt", "Internet Mail Delivery <postmaster@ucla.edu>", "Delivery Notification: Delivery has failed", "Sun, 23 Sep 2001 20:14:35 -0700 (PDT)",
       Body{438, "This report relates to a messa"}, std::nullopt,
       {}},
      // multipart/mixed whose boundary never occurs: read as its text.
      {"msg_17.txt", "Barry <barry@digicool.com>", "Here is your dingus fish", "Fri, 20 Apr 2001 19:35:02 -0400",
       Body{109, "Hi there,\n\nThis is the dingus "}, std::nullopt,
       {}},
      {"msg_18.txt", "Unknown", "(No Subject)", "",
       Body{0, ""}, std::nullopt,
       {}},
      // No header at all: the first line is prose, so all of it is body.
      {"msg_19.txt", "Unknown", "(No Subject)", "",
       Body{757, "Send Ppp mailing list submissi"}, std::nullopt,
       {}},
      {"msg_20.txt", "bbb@ddd.com (John X. Doe)", "This is a test message", "Fri, 4 May 2001 14:05:44 -0400",
       Body{37, "\nHi,\n\nDo you like this message"}, std::nullopt,
       {}},
      {"msg_21.txt", "aperson@dom.ain", "Test", "",
       Body{3, "One"}, std::nullopt,
       {}},
      {"msg_22.txt", "b@example.com", "(No Subject)", "Tue, 16 Oct 2001 13:59:25 +0300",
       Body{15, "Text text text."}, std::nullopt,
       {{"wibble.JPG", "image/jpeg", 272}, {"wibble2.JPG", "image/jpeg", 317}}},
      {"msg_23.txt", "aperson@dom.ain", "(No Subject)", "",
       Body{14, "A message part"}, std::nullopt,
       {}},
      {"msg_24.txt", "bperson@dom.ain", "A subject", "",
       Body{0, ""}, std::nullopt,
       {}},
      // multipart/report whose boundary parameter is cut off: read as its text.
      {"msg_25.txt", "Mail Delivery Subsystem <MAILER-DAEMON@zinfandel.lacita.com>", "Returned mail: Too many hops 19 (17 max): from <linuxuser-admin@www.linux.org.uk> via [199.164.235.226], to <scoffman@wellpartner.com>", "Fri, 6 Apr 2001 09:23:06 -0800 (GMT-0800)",
       Body{4211, "This is a MIME-encapsulated me"}, std::nullopt,
       {}},
      {"msg_26.txt", "Father Time <father.time@xcar.wooster.local>", "IMAP file test", "Sun, 12 May 2002 08:56:15 +0100",
       Body{33, "Simple email with attachment.\r"}, std::nullopt,
       {{"clock.bmp", "application/riscos", 630}}},
      {"msg_27.txt", "aperson@dom.ain (Anne P. Erson)", "bug demonstration\t12345678911234567892123456789312345678941234567895123456789612345678971234567898112345678911234567892123456789112345678911234567892123456789\tmore text", "Tue, 4 Jun 2002 21:46:59 -0400",
       Body{5, "test\n"}, std::nullopt,
       {}},
      {"msg_28.txt", "aperson@dom.ain", "(No Subject)", "",
       std::nullopt, std::nullopt,
       {}},
      {"msg_29.txt", "bbb@ddd.com (John X. Doe)", "This is a test message", "Fri, 4 May 2001 14:05:44 -0400",
       Body{37, "\nHi,\n\nDo you like this message"}, std::nullopt,
       {}},
      {"msg_30.txt", "aperson@dom.ain", "(No Subject)", "",
       std::nullopt, std::nullopt,
       {}},
      // The declared boundary ("BOUNDARY_") is not the one used: read as its text.
      {"msg_31.txt", "aperson@dom.ain", "(No Subject)", "",
       Body{109, "--BOUNDARY\nContent-Type: text/"}, std::nullopt,
       {}},
      {"msg_32.txt", "Anne Person <aperson@example.com>", "Re: Limiting Perl CPU Utilization...", "Tue, 26 Sep 2000 12:23:03 -0500",
       Body{14, "Some message.\n"}, std::nullopt,
       {}},
      {"msg_33.txt", "Anne Person <aperson@example.com>", "Re: Limiting Perl CPU Utilization...", "Wed, 27 Sep 2000 11:11:09 -0500",
       Body{7, "part 1\n"}, std::nullopt,
       {}},
      {"msg_34.txt", "aperson@dom.ain", "(No Subject)", "",
       Body{107, "\nThis is a text plain part tha"}, std::nullopt,
       {}},
      // No blank line after the header block: the line that is no field begins the body.
      {"msg_35.txt", "aperson@dom.ain", "here's something interesting", "",
       Body{56, "counter to RFC 2822, there's n"}, std::nullopt,
       {}},
      {"msg_36.txt", "Internet-Drafts@ietf.org", "I-D ACTION:draft-ietf-mboned-mix-00.txt", "Tue, 22 Dec 1998 16:55:06 -0500",
       Body{15, "Blah blah blah\n"}, std::nullopt,
       {}},
      {"msg_37.txt", "Unknown", "(No Subject)", "",
       std::nullopt, std::nullopt,
       {}},
      // An inner part holding the outer boundaries ends at the first of them.
      {"msg_38.txt", "Unknown", "(No Subject)", "",
       Body{124, "\nUnlike the test test_nested-m"}, std::nullopt,
       {}},
      // Inner multiparts reusing the outer boundary; "XXX" is no whole base64 group.
      {"msg_39.txt", "Unknown", "(No Subject)", "",
       Body{50, "--\nIt's never too late to have"}, std::nullopt,
       {{"unnamed_attachment", "application/octet-stream", 0}, {"unnamed_attachment", "application/octet-stream", 0}, {"unnamed_attachment", "application/octet-stream", 0}, {"unnamed_attachment", "application/octet-stream", 0}, {"unnamed_attachment", "application/octet-stream", 0}, {"unnamed_attachment", "application/octet-stream", 0}}},
      // A boundary parameter on text/html means nothing: all of it is the HTML body.
      {"msg_40.txt", "Unknown", "(No Subject)", "",
       std::nullopt, Body{121, "----961284236552522269\nContent"},
       {}},
      // multipart/alternative without a boundary: read as its text.
      {"msg_41.txt", "\"Allison Dunlap\" <xxx@example.com>", "64423", "Sun, 11 Jul 2004 16:09:27 -0300",
       Body{15, "Blah blah blah\n"}, std::nullopt,
       {}},
      {"msg_42.txt", "Mail Delivery Subsystem <xxx@example.com>", "(No Subject)", "",
       Body{6, "Stuff\n"}, std::nullopt,
       {}},
      {"msg_43.txt", "MAILER DAEMON <>", "Banned file: auto__mail.python.bat in mail from you", "Fri, 26 Nov 2004 19:41:44 -0800 (PST)",
       Body{1168, "BANNED FILENAME ALERT\n\nYour me"}, std::nullopt,
       {}},
      {"msg_44.txt", "barry@python.org (Barry A. Warsaw)", "a simple multipart", "Tue, 11 Sep 2001 00:05:05 -0400",
       Body{48, "a simple kind of mirror\nto ref"}, std::nullopt,
       {}},
      {"msg_45.txt", "<foo@bar.baz>", "test", "",
       Body{29, "This is the signed contents.\n"}, std::nullopt,
       {{"signature.asc", "application/pgp-signature", 189}}},
      {"msg_46.txt", "\"Sender\" <sender@example.net>", "GroupwiseForwardingTest", "Mon, 01 Feb 2010 12:21:16 +0100",
       std::nullopt, std::nullopt,
       {}},
  };
  return table;
}

// Reports no error of its own: a file that cannot be opened gives an empty string, which the
// caller has to check for.
std::string read_file(const fs::path& p) {
  // Binary mode asks for the bytes as stored. Line ends are part of the expected sizes and texts:
  // msg_26 expects a "\r" at the end of its first body line.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // Inserting the stream buffer copies the content in one go without formatting, so blanks and
  // line breaks are kept.
  s << in.rdbuf();
  return s.str();
}

// Returns void because a failed ASSERT leaves the function with a plain return. That ends only
// this helper, so the caller still goes on to the other body and the attachments.
void expect_body(const std::optional<std::string>& got, const std::optional<Body>& want, const char* which) {
  // Adds the body's name to the file name already traced by the caller, so a failure tells which
  // of the two bodies of which message differs.
  SCOPED_TRACE(which);
  // Compares presence first. Once this holds, both are set or both are empty, so the return below
  // also covers want, and want can be dereferenced after it.
  ASSERT_EQ(got.has_value(), want.has_value()) << (got ? *got : "(none)");
  if (!got) return;
  EXPECT_EQ(got->size(), want->size) << *got;
  // substr stops at the end of a body shorter than the expected start, so such a body fails the
  // comparison instead of throwing.
  EXPECT_EQ(got->substr(0, want->start.size()), want->start);
}

// Headers and parts are read from the same raw bytes by two separate calls, so a row can fail in
// one and still pass in the other. Failed EXPECT lines let the remaining rows run; a failed ASSERT
// in the loop ends the test at that row.
TEST(PythonEmailSamples, PreviewOfEveryMessage) {
  // Stops at once with a hint on what to install, instead of failing later on an empty first file.
  ASSERT_TRUE(fs::is_directory(kData)) << kData << " is missing: scripts/setup.sh installs libpython3.11-testsuite";
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.file);
    const std::string raw = read_file(kData / row.file);
    // An empty message parses without error, so a file that could not be read has to be caught
    // here. msg_18 would even pass: its row expects no header fields, an empty text body, no HTML
    // and no attachments, just what an empty string gives.
    ASSERT_FALSE(raw.empty());

    auto headers = parse_headers(raw);
    // Must hold for malformed samples too. msg_19 has no header at all, and that counts as an
    // empty list of fields, not as an error.
    ASSERT_TRUE(headers.ok()) << headers.error_text();
    // value_or steps in only when the field is absent. A field that is there but empty stays empty
    // and would not match "Unknown".
    EXPECT_EQ(first_header(*headers, "from").value_or("Unknown"), row.from);
    // Blank space inside a value is not reduced to single blanks: the long subject of msg_27 is
    // expected with its tabs.
    EXPECT_EQ(first_header(*headers, "subject").value_or("(No Subject)"), row.subject);
    EXPECT_EQ(first_header(*headers, "date").value_or(""), row.date);

    auto details = parse_parts(raw);
    ASSERT_TRUE(details.ok()) << details.error_text();
    expect_body(details->body_text, row.text, "body_text");
    expect_body(details->body_html, row.html, "body_html");
    std::vector<Attachment> listed;
    // Copies the three compared fields into tuples, which brings the list to the type of the
    // table, so one comparison covers number, order, names, types and sizes.
    for (const auto& a : details->attachments) listed.emplace_back(a.filename, a.mime_type, a.size);
    EXPECT_EQ(listed, row.attachments);
    // Every answer is text the page can take.
    EXPECT_NO_THROW((void)to_json(*details).dump());
  }
}

}  // namespace
}  // namespace vo
