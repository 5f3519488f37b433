// The answer guard: where it finds literals, what counts as nesting, which
// answers it refuses with which sentence, and that the verdict does not
// depend on how the bytes are cut into reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imap_service/imap/answer_guard.h"

namespace vo {
namespace {

// Small limits, so each case shows its edge in a few bytes.
AnswerLimits small() {
  AnswerLimits l;
  l.line = 64;
  l.literal = 40;
  l.depth = 8;
  return l;
}

std::string parens(int n, char c = '(') { return std::string(static_cast<std::size_t>(n), c); }

// The verdict on `bytes` fed in reads of `chunk` bytes (0: all at once).
std::string verdict(const std::string& bytes, const AnswerLimits& limits, std::size_t chunk) {
  AnswerGuard guard(limits);
  std::size_t at = 0;
  do {
    const std::size_t n = chunk == 0 ? bytes.size() : std::min(chunk, bytes.size() - at);
    Result<void> r = guard.scan(std::string_view(bytes).substr(at, n));
    if (!r) return r.error_text();
    at += n;
  } while (at < bytes.size());
  return "ok";
}

TEST(AnswerGuard, FindsLiteralsAndNestingAsLibetpanReadsThem) {
  struct Case {
    std::string name, bytes, expected;
    AnswerLimits limits = small();
  };
  const std::string deep = "The server's answer is nested more than 8 levels deep";
  const std::vector<Case> cases = {
      {"nesting at the limit", "* 1 FETCH (BODYSTRUCTURE " + parens(7) + parens(8, ')') + ")\r\n", "ok"},
      {"one level too deep", "* 1 FETCH (BODYSTRUCTURE " + parens(8) + "\r\n", deep},
      {"each answer starts at level 0", "* 1 FETCH " + parens(8) + "\r\n* 2 FETCH " + parens(8) + "\r\n", "ok"},
      {"parentheses in a literal are content", "* 1 FETCH (BODY[] {20}\r\n" + parens(20) + ")\r\n", "ok"},
      {"parentheses in quoted strings are content",
       "* 1 FETCH (ENVELOPE (\"((((((((((\" \"a\\\"(((((((((\" NIL))\r\n", "ok"},
      {"nesting goes on after a literal",
       "* 1 FETCH (BODYSTRUCTURE ((( {1}\r\nx (((((\r\n", deep},
      {"a literal of zero bytes", "* 1 FETCH (BODY[] {0}\r\n" + parens(7) + "\r\n", "ok"},
      {"a literal after a bare LF", "* 1 FETCH (BODY[] {3}\n(((" + parens(7) + "\r\n", "ok"},
      {"status text does not nest", "* OK " + parens(20) + "\r\n+ " + parens(20) + "\r\n", "ok"},
      {"a size at the end of a status text is text",
       "* OK see {5}\r\n* 1 FETCH " + parens(9) + "\r\n", deep},
      {"a size in an unfinished quoted string is text",
       "* 1 FETCH (X \"abc{3}\r\n* 2 FETCH " + parens(9) + "\r\n", deep},
      {"a size after a response code is refused", "* OK [BADCHARSET ({5}\r\nUTF-8)]\r\n",
       "The server announced a literal inside a status text"},
      {"status words in any case and without a space after the star", "*ok [X] {5}\r\n",
       "The server announced a literal inside a status text"},
      {"a literal over the limit", "* 1 FETCH (BODY[] {41}\r\n",
       "The server announced a literal of 41 bytes, more than the 40 bytes allowed"},
      {"a size beyond 64 bits", "* 1 FETCH (BODY[] {123456789012345678901234}\r\n",
       "The server announced a literal of 1234567890123456789... bytes, more than the 40 bytes allowed"},
      {"literals of one answer together over the limit",
       "* 1 FETCH (BODY[1] {30}\r\n" + std::string(30, 'x') + " BODY[2] {11}\r\n",
       "The server's answer carries literals of more than the 40 bytes allowed"},
      {"literals of separate answers each within the limit",
       "* 1 FETCH (BODY[] {30}\r\n" + std::string(30, 'x') + ")\r\n* 2 FETCH (BODY[] {30}\r\n" +
           std::string(30, 'x') + ")\r\n",
       "ok"},
      {"a line over the limit", "* OK " + std::string(60, 'a') + "\r\n",
       "The server sent an answer line longer than 64 bytes"},
      {"a greeting that never ends", "* OK " + std::string(100, 'a'),
       "The server sent an answer line longer than 64 bytes"},
      {"literal bytes are not line bytes",
       "* 1 FETCH (BODY[] {40}\r\n" + std::string(40, 'x') + ")\r\n", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdict(c.bytes, c.limits, 0), c.expected);
    // Cut anywhere, the bytes get the same verdict.
    for (std::size_t chunk : {1u, 2u, 3u, 7u}) EXPECT_EQ(verdict(c.bytes, c.limits, chunk), c.expected) << chunk;
  }
}

TEST(AnswerGuard, TheDefaultLimitsAcceptRealAnswersAndRefuseTheHostileOnes) {
  // A message nested 100 multiparts deep is read; 30,000 levels, which
  // overflowed libetpan's stack, are not.
  std::string nested = "* 1 FETCH (BODYSTRUCTURE ";
  for (int i = 0; i < 100; ++i) nested += "(";
  nested += "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1)";
  for (int i = 0; i < 100; ++i) nested += " \"MIXED\")";
  nested += ")\r\n";
  EXPECT_EQ(verdict(nested, {}, 0), "ok");
  EXPECT_EQ(verdict("* 1 FETCH (BODYSTRUCTURE " + parens(30000) + "\r\n", {}, 4096),
            "The server's answer is nested more than 256 levels deep");
  EXPECT_EQ(verdict("* 1 FETCH (UID 1 BODY[] {1099511627776}\r\n", {}, 0),
            "The server announced a literal of 1099511627776 bytes, more than the 1 GB allowed");
  EXPECT_EQ(verdict("* 1 FETCH (UID 1 BODY[] {1073741824}\r\n", {}, 0), "ok");
}

TEST(AnswerGuard, KnowsWhereRecentAnswersEnded) {
  AnswerGuard guard(small());
  const std::string first = "* OK ready\r\n";
  const std::string second = "* 1 FETCH (BODY[] {5}\r\nab\r\nc)\r\n";
  ASSERT_TRUE(guard.scan(first + second).ok());
  EXPECT_TRUE(guard.at_answer_end(0));
  EXPECT_TRUE(guard.at_answer_end(first.size()));
  EXPECT_TRUE(guard.at_answer_end(first.size() + second.size()));
  // After the line that announces the literal, and inside the literal,
  // the answer is not over.
  EXPECT_FALSE(guard.at_answer_end(first.size() + second.find('\n') + 1));
  EXPECT_FALSE(guard.at_answer_end(first.size() + second.find("c)")));
  EXPECT_FALSE(guard.at_answer_end(3));
}

TEST(AnswerGuard, StaysRefusedAfterARefusal) {
  AnswerGuard guard(small());
  EXPECT_FALSE(guard.scan("* 1 FETCH " + parens(9)).ok());
  Result<void> later = guard.scan("* OK fine\r\n");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error_text(), "The server's answer is nested more than 8 levels deep");
}

// The lines the APPEND pipeline reads itself: what kind each is, the tag
// and state of a completion, its text without the response code, and the
// literal an untagged data line announces (a status text announces none).
TEST(AnswerLine, TellsCompletionsContinuationsAndUntaggedLinesApart) {
  using Kind = AnswerLine::Kind;
  using State = AnswerLine::State;
  struct Case {
    std::string line;
    Kind kind;
    int tag;
    State state;
    std::string text;
    std::optional<std::uint64_t> literal;
  };
  const std::optional<std::uint64_t> none;
  const Case cases[] = {
      {"+ OK\r\n", Kind::Continuation, 0, State::Ok, "", none},
      {"+\r\n", Kind::Continuation, 0, State::Ok, "", none},
      {"12 OK [APPENDUID 38505 3955] APPEND completed\r\n", Kind::Tagged, 12, State::Ok, "APPEND completed", none},
      {"7 no [OVERQUOTA] Quota exceeded (mailbox for user is full)\r\n", Kind::Tagged, 7, State::No,
       "Quota exceeded (mailbox for user is full)", none},
      {"9 BAD Error in IMAP command APPEND: Invalid arguments.", Kind::Tagged, 9, State::Bad,
       "Error in IMAP command APPEND: Invalid arguments.", none},
      {"3 OK\r\n", Kind::Tagged, 3, State::Ok, "", none},
      {"* BYE [UNAVAILABLE] Server shutting down.\r\n", Kind::Bye, 0, State::Ok, "Server shutting down.", none},
      {"* 4 EXISTS\r\n", Kind::Untagged, 0, State::Ok, "", none},
      {"* 1 FETCH (BODY[] {310}\r\n", Kind::Untagged, 0, State::Ok, "", 310},
      {"* OK [ALERT] mind the {5}\r\n", Kind::Untagged, 0, State::Ok, "", none},
      {"A1 OK done\r\n", Kind::Malformed, 0, State::Ok, "", none},
      {"12 DONE\r\n", Kind::Malformed, 0, State::Ok, "", none},
      {"\r\n", Kind::Malformed, 0, State::Ok, "", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const AnswerLine got = read_answer_line(c.line);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == Kind::Tagged) {
      EXPECT_EQ(got.tag, c.tag);
      EXPECT_EQ(got.state, c.state);
    }
    if (c.kind == Kind::Tagged || c.kind == Kind::Bye) {
      EXPECT_EQ(got.text, c.text);
    }
    EXPECT_EQ(got.literal, c.literal);
  }
}

}  // namespace
}  // namespace vo
