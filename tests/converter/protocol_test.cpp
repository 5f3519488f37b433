// The converter's own reading of its input: base64, the driver's convert
// line read without a JSON value, and the header fields read without the
// body. Each fast way must answer exactly what the general one answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "imap_service/mime/mime_parts.h"
#include "message_info.h"
#include "protocol.h"

namespace orrivel {
namespace {

// Each row gives the bytes expected for a text, with nullopt where the decoder has to refuse it.
// The binary row spells out its length of 6 because its first byte is NUL, where a plain C string
// would end; the NUL row at the end does the same for its text.
TEST(ConverterBase64, DecodesStandardFormAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"AP8A/+/+", std::string("\x00\xff\x00\xff\xef\xfe", 6)},
      {"SGVsbG8sIFdvcmxkIQ==", "Hello, World!"},
      {"TWF", std::nullopt},        // not a multiple of four
      {"TW=u", std::nullopt},       // padding before data
      {"T===", std::nullopt},       // three pads
      {"====", std::nullopt},
      {"TQ==TWFu", std::nullopt},   // padding before the last group
      {"TWFu\r\n", std::nullopt},   // no line breaks
      {"TW-u", std::nullopt},       // URL alphabet
      {"@@@=", std::nullopt},
      {"TWFuTWFu", "ManMan"},
      {"TWFu@WFuTWFu", std::nullopt},          // outside the alphabet, before the last group
      {"TWFuTW\x80uTWFu", std::nullopt},       // a byte with the high bit set
      {"TWFuTWE=TWFu", std::nullopt},          // padding in a middle group
      {std::string("TWFuTW\0uTWFu", 12), std::nullopt},  // NUL
  };
  for (const auto& c : cases) {
    // The result starts out filled, so a decoder that appended rather than replaced would show:
    // "TWFu" has to give "Man", not "left overMan", and the empty text has to leave an empty
    // string.
    std::string out = "left over";
    bool ok = decode_base64(c.text, out);
    EXPECT_EQ(ok, c.bytes.has_value()) << c.text;
    // Both sides are tested because a wrongly accepted text has no expected bytes to dereference;
    // the check above has reported it by then. What a refused text leaves in the output is not
    // checked.
    if (ok && c.bytes) {
      EXPECT_EQ(out, *c.bytes) << c.text;
    }
  }
}

// The general reading, as the converter does it for every other line.
std::optional<ConvertLine> general_reading(const std::string& line, std::string& base64) {
  // The last argument turns exceptions off: text that is no JSON comes back as a discarded value,
  // which is not an object and so ends in nullopt on the next line.
  auto o = nlohmann::json::parse(line, nullptr, false);
  if (!o.is_object()) return std::nullopt;
  // A missing key and a value of another type both read as an empty string, which is why the row
  // with folder 7 expects "" from the direct reading too. Of a repeated key the parser keeps the
  // last value, so folder "A" then "B" gives "B".
  auto text = [&](const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (text("action") != "convert") return std::nullopt;
  // The base64 text is handed back undecoded, so a damaged one does not fail here; the caller has
  // to decode it before it can compare bytes.
  base64 = text("emlBase64");
  return ConvertLine{text("folder"), text("delimiter")};
}

// A row marked true has to be read directly and then agree with general_reading in bytes, folder
// and delimiter. A row marked false states just that the direct reader declines the line; many of
// those lines are still valid JSON.
TEST(ConverterInput, TheDriversConvertLineIsReadDirectlyAndAnythingElseIsLeftToJson) {
  struct Case {
    std::string line;
    bool direct;
  } cases[] = {
      {R"({"action":"convert","emlBase64":"TWFu","folder":"INBOX"})", true},
      {R"({"action":"convert","emlBase64":"","folder":"Caf\u00e9 \"x\""})", true},
      {R"({"action":"convert","emlBase64":"TWFu","folder":7})", true},  // folder read as ""
      {"{\"action\":\"convert\",\"emlBase64\":\"TWFu\",\"folder\":\"A\"}\r", true},
      {R"({"action":"convert","emlBase64":"TW=u","folder":"A"})", false},  // damaged: refused there
      {R"({"action":"convert","emlBase64":"TWFu","folder":"A","folder":"B"})", true},
      {R"({"action":"convert","delimiter":".","emlBase64":"TWFu","folder":"Deep.L2"})", true},
      {R"({"action":"convert","delimiter":"/","emlBase64":"TWFu","folder":"a/b"})", true},
      // Other shapes: the general reading decides.
      {R"({"action":"convert","emlBase64":"TWFu","folder":"A","action":"skip"})", false},
      {R"({"action":"convert","emlBase64":"TWFu","folder":"A","emlBase64":"TQ=="})", false},
      {R"({"action":"convert","emlBase64":"TWFu","folder":"A","delimiter":"."})", false},
      {R"({"action":"convert","delimiter":"\\","emlBase64":"TWFu","folder":"A"})", false},
      {R"({"action":"convert","delimiter":"\u002e","emlBase64":"TWFu","folder":"A"})", false},
      {R"({"action":"convert","delimiter":"..","emlBase64":"TWFu","folder":"A"})", false},
      {R"({"action":"convert","delimiter":7,"emlBase64":"TWFu","folder":"A"})", false},
      {R"({"action":"convert","emlBase64":"TW\/u","folder":"A"})", false},  // JSON escape
      {R"({"action":"convert","emlBase64":"TWFu"})", false},
      {R"({"action":"convert","emlBase64":"TWFu","folder":"A"} x)", false},
      {R"({"action":"convert","emlBase64":"TWFu","folder":"A")", false},
      {"{\"action\":\"convert\",\"emlBase64\":\"TW\tu\",\"folder\":\"A\"}", false},
      {R"({"folder":"A","action":"convert","emlBase64":"TWFu"})", false},
      {R"( {"action":"convert","emlBase64":"TWFu","folder":"A"})", false},
  };
  for (const auto& c : cases) {
    std::string raw;
    auto direct = read_convert_line(c.line, raw);
    EXPECT_EQ(direct.has_value(), c.direct) << c.line;
    if (!direct) continue;
    std::string base64, general_raw;
    auto general = general_reading(c.line, base64);
    // These two are assertions because the comparisons below dereference the general result and
    // use its decoded bytes. A failure here ends the whole test, including the rows still to come.
    ASSERT_TRUE(general.has_value()) << c.line;
    ASSERT_TRUE(decode_base64(base64, general_raw)) << c.line;
    EXPECT_EQ(raw, general_raw) << c.line;
    EXPECT_EQ(direct->folder, general->folder) << c.line;
    EXPECT_EQ(direct->delimiter, general->delimiter) << c.line;
  }
}

TEST(ConverterMessages, HeaderFieldsAreTheSameWithoutTheBodies) {
  // As base64 this is well formed: 300,000 characters are 75,000 groups of four, or 225,000 bytes.
  // It makes one body far larger than its header section.
  const std::string attachment(300000, 'A');
  // The order matters, as the checks after the loop pick messages 0 and 5 by index. Between them
  // the entries cover CRLF and bare LF line ends, a folded encoded subject, a missing blank line,
  // an empty header section and an empty message.
  const std::string messages[] = {
      "From: Alice Example <alice@a.test>\r\nTo: bob@b.test\r\nSubject: Hello\r\n"
      "Date: Fri, 05 Jan 2024 09:30:00 +0000\r\nMessage-ID: <1@a.test>\r\n\r\nSubject: not this\r\n",
      "From: carol@c.test\nSubject: =?UTF-8?B?Q2Fmw6k=?=\n folded on\nDate: Sat, 06 Jan 2024 10:00:00 +0100\n\nbody\n",
      "Subject: headers only\r\nFrom: d@d.test\r\n",
      "Subject: no line end",
      "\r\nSubject: in the body\r\n",
      "From: e@e.test\r\nSubject: mixed\r\nCc: f@f.test\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
      "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
          attachment + "\r\n--b1--\r\n",
      "",
  };
  for (const auto& raw : messages) {
    // What a parse of the whole message finds.
    auto whole = vo::parse_headers(raw);
    // A header that is absent and a message that does not parse both count as "", so read_message
    // has to leave the matching field empty in either case.
    const auto field = [&](std::string_view name) {
      return whole ? vo::first_header(*whole, name).value_or("") : std::string();
    };
    for (ReadDepth depth : {ReadDepth::Headers, ReadDepth::Parts}) {
      MessageInfo m = read_message(raw, depth);
      // Failure output is labelled with the first 80 bytes at most, which keeps the large
      // attachment out of it. The empty message is fine here, since a start position equal to the
      // size is allowed.
      const std::string where = raw.substr(0, 80);
      EXPECT_EQ(m.subject, field("subject")) << where;
      EXPECT_EQ(m.from, field("from")) << where;
      EXPECT_EQ(m.to, field("to")) << where;
      EXPECT_EQ(m.cc, field("cc")) << where;
      EXPECT_EQ(m.date, field("date")) << where;
      EXPECT_EQ(m.message_id, field("message-id")) << where;
    }
    // This holds for the multipart message as well: at this depth its attachment has to stay
    // unlisted.
    EXPECT_TRUE(read_message(raw, ReadDepth::Headers).details.attachments.empty());
  }
  // The full reading does see the attachment, and the quick one the subject.
  EXPECT_EQ(read_message(messages[5], ReadDepth::Parts).details.attachments.size(), 1u);
  // The loop would also pass if both readings found nothing, so one subject is compared with a
  // fixed value.
  EXPECT_EQ(read_message(messages[0], ReadDepth::Headers).subject, "Hello");
}

// Standard input arrives in pieces of any size: the lines handed out are
// the lines written, whatever the pieces, however long a line.
TEST(ConverterInput, LinesComeWholeFromPiecesOfAnySize) {
  // That is 5,242,880 / 4 = 1,310,720 characters without a line end, so at a piece size of 5 this
  // one line is spread over more than 262,000 writes.
  const std::string longer_than_the_buffer((5u << 20) / 4, 'L');
  // The empty line has to be handed out as a line of its own, and the CR has to stay part of its
  // line.
  const std::vector<std::string> lines = {"{\"action\":\"init\"}", "", "with a CR\r", longer_than_the_buffer, "x",
                                          "last, without a line end"};
  std::string text;
  // Each line gets a line end, then the final one is taken off again, so the last line is ended by
  // the end of the input alone.
  for (const auto& l : lines) text += l + "\n";
  text.pop_back();
  // A size of 5 cuts even the short lines, 4093 keeps the cuts from falling on multiples of 4096,
  // and the last size offers the whole text to a single write.
  for (std::size_t piece : {std::size_t{5}, std::size_t{4093}, std::size_t{65536}, text.size()}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The text is larger than a pipe normally holds, so writing it on the reading thread would
    // block before anything was read. The write end is captured by value and closed when the text
    // is out, which is what gives the reader its end of input.
    std::thread writer([&, fd = fds[1]] {
      for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string_view part = std::string_view(text).substr(at, piece);
        // A write to a pipe may take fewer bytes than it was offered, so the rest of the piece is
        // offered again from where it stopped.
        for (std::size_t done = 0; done < part.size();) {
          const ssize_t n = ::write(fd, part.data() + done, part.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
      }
      ::close(fd);
    });
    LineReader reader(fds[0]);
    std::vector<std::string> read;
    // The reader hands out a view; the vector stores copies, so the comparison does not depend on
    // how long a view stays valid.
    std::string_view line;
    while (reader.next(line)) read.emplace_back(line);
    // The thread refers to the text and the piece size of this round, so it has to be finished
    // before they change or go away. Joining before the read end is closed also keeps it from
    // writing to a pipe without a reader.
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(read, lines) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace orrivel
