// AnswerGuard: the checks every byte from an IMAP server passes before
// libetpan sees it.
//
// libetpan parses a nested answer (BODYSTRUCTURE, body extensions, RFC 3501
// section 7.4.2) by recursion, one stack frame chain per parenthesis, and
// keeps a whole line and every literal of an answer in memory before it
// parses them. A hostile or broken server could end the process with a
// deep nesting, or fill memory with a line or a literal that never ends.
// The stream layer therefore scans the server's bytes as they arrive and
// refuses an answer that is nested deeper, or carries a longer line or a
// larger literal, than AnswerLimits allow.
//
// To know where a literal starts and ends (RFC 3501 section 4.3: "{" number
// "}" CRLF, then that many octets), the guard follows just enough of the
// response syntax (section 9):
//  - A line is a status line when it starts with "+" (a continuation
//    request) or when its first or second word begins with OK, NO, BAD, BYE
//    or PREAUTH; the rest of such a line is free text (resp-text), where
//    libetpan reads no literal and no nesting. A status line that ends in
//    "{n}" after a "[" (a response code, which may hold strings) is refused:
//    it is the one place where the guard could not tell for sure whether
//    libetpan reads a literal there.
//  - Every other line is a data line: quoted strings (with backslash
//    escapes) are skipped, parentheses outside them count as nesting, and a
//    "{n}" right before the line break announces a literal. After the
//    literal the same answer goes on, at the same nesting.
// Parentheses inside literals and quoted strings are message content and
// never count.
//
// The guard also remembers where recent answers ended, so the stream can
// check, whenever the client sends a command, that libetpan stopped reading
// at the end of an answer (see at_answer_end). When libetpan gave up on an
// answer halfway (a parse error whose result the caller ignores), the rest
// of that answer, possibly the inside of a literal the guard skipped, would
// otherwise be parsed as new answers without these checks.
//
// Not thread-safe; one guard per connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

struct AnswerLimits {
  // Bytes of one answer outside its literals, line break included. A
  // UID SEARCH answer listing a million UIDs is about 8 MB.
  std::size_t line = 16u << 20;
  // Bytes of all literals of one answer together (the largest message the
  // app reads).
  std::uint64_t literal = 1ull << 30;
  // Open parentheses of one answer at the same time.
  int depth = 256;
};

class AnswerGuard {
 public:
  explicit AnswerGuard(AnswerLimits limits = {}) : limits_(limits) {}

  // Scans the next bytes from the server. Once an answer is refused, this
  // and every later call answer the same error, a whole sentence such as
  // "The server's answer is nested more than 256 levels deep".
  Result<void> scan(std::string_view bytes);

  // Whether the first `consumed` bytes scanned end exactly at the end of an
  // answer (or the stream's start). Only the last `window` bytes scanned are
  // remembered: callers ask with consumed >= scanned() - window.
  bool at_answer_end(std::uint64_t consumed) const;

  std::uint64_t scanned() const { return offset_; }

  // The size of the window of at_answer_end: libetpan's read buffer.
  static constexpr std::uint64_t kWindow = 8192;

 private:
  enum class Mode { Head, Status, Data, Literal };
  // How far a line's tail looks like "{digits}" CR.
  enum class Tail { None, Open, Digits, Closed, ClosedCr };

  Result<void> refuse(std::string why);
  Result<void> byte(char c);
  Result<void> body_byte(char c);
  Result<void> line_break();
  static std::optional<Mode> classify(std::string_view head, bool forced);
  Result<void> replay_head();
  void track_tail(char c);
  void end_answer();

  AnswerLimits limits_;
  std::optional<std::string> refused_;

  std::uint64_t offset_ = 0;
  std::deque<std::uint64_t> answer_ends_{0};

  Mode mode_ = Mode::Head;
  Mode line_mode_ = Mode::Head;  // Status or Data once classified; kept across literals
  std::string head_;             // the start of a line until it is classified
  std::size_t line_bytes_ = 0;
  std::uint64_t literal_bytes_ = 0;
  std::uint64_t literal_left_ = 0;
  int depth_ = 0;
  bool in_quote_ = false;
  bool escaped_ = false;
  bool bracket_ = false;
  Tail tail_ = Tail::None;
  std::uint64_t tail_number_ = 0;
  std::string tail_digits_;
  bool tail_huge_ = false;
};

// One line of the answers to commands sent without waiting for each
// other (RFC 3501 7.5, 9), as the APPEND pipeline reads them itself: the
// guard has let it through, and its reader only needs to tell these apart.
//  - Continuation: "+" and any text: the server waits for a literal.
//  - Tagged: tag SP ("OK" / "NO" / "BAD") [SP resp-text]; `text` is the
//    resp-text without its "[code]", `tag` the tag's number.
//  - Bye: "* BYE" [SP resp-text], the server ends the connection.
//  - Untagged: any other "*" line; when a data line (not OK, NO, BAD or
//    PREAUTH) ends in "{n}", `literal` is n: that many octets follow, then
//    the rest of the same answer.
//  - Malformed: anything else, a tag that is not a number included.
struct AnswerLine {
  enum class Kind { Continuation, Tagged, Bye, Untagged, Malformed };
  enum class State { Ok, No, Bad };
  Kind kind = Kind::Malformed;
  int tag = 0;
  State state = State::Ok;
  std::string_view text;
  std::optional<std::uint64_t> literal;
};

// Reads `line` (its CRLF or LF may be left on). The views point into it.
AnswerLine read_answer_line(std::string_view line);

// The n of a "{n}" that ends `line` (before its line break): a literal of
// n octets follows. nullopt when the line ends otherwise.
std::optional<std::uint64_t> announced_literal(std::string_view line);

// "16 MB", "1 GB", "300 bytes": a size limit as the refusals word it.
std::string describe_bytes(std::uint64_t bytes);

}  // namespace vo
