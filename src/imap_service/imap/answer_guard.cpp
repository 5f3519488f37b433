/*
 * Runs the server's byte stream through a small state machine that keeps its place between calls,
 * so a buffer may end anywhere, even inside a literal's size. Literal content is passed over in
 * bulk; other bytes gather as the head of a line until it can be classified, and are then replayed
 * through the same step as the bytes that follow. At a line break the answer either ends, which
 * resets the per-answer counts, or goes on into a literal. The first refusal is kept and stops all
 * later scanning. The free functions share none of this state and read one whole line at a time.
 */
#include "imap_service/imap/answer_guard.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "imap_service/imap/imap_guard.h"

namespace vo {

namespace {

// Enough of a line to find its first two words; a line whose words are
// longer is a data line (no status word is that long).
constexpr std::size_t kHeadMax = 64;
// A literal size with more digits is beyond every limit (and would not fit
// in 64 bits).
constexpr std::size_t kMaxDigits = 19;

// A matching start is enough, in either case: "okay" passes as OK, while "N" matches nothing,
// being shorter than each of the words.
bool is_status_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
  for (std::string_view w : kWords) {
    if (word.size() < w.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < w.size() && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(word[i])) == w[i];
    }
    if (same) return true;
  }
  return false;
}

// resp-text: an optional "[code]" and a space, then the text.
std::string_view resp_text(std::string_view rest) {
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // Without a closing bracket the code cannot be told from the text, so both are handed back.
    if (close == std::string_view::npos) return rest;
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return rest;
}

}  // namespace

AnswerLine read_answer_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Starts as Malformed; an early return that has not set `kind` reports exactly that.
  AnswerLine out;
  if (line.empty()) return out;
  if (line.front() == '+') {
    out.kind = AnswerLine::Kind::Continuation;
    return out;
  }
  const std::size_t space = line.find(' ');
  const std::string_view first = line.substr(0, space);
  // With no space in the line, space + 1 would wrap to 0 and make the whole line its own rest.
  const std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  const std::string_view word = rest.substr(0, rest.find(' '));
  // When the word fills the rest, substr would start past the end and throw.
  const std::string_view after = word.size() < rest.size() ? rest.substr(word.size() + 1) : std::string_view{};
  if (first == "*") {
    if (equals_ignore_case(word, "BYE")) {
      out.kind = AnswerLine::Kind::Bye;
      out.text = resp_text(after);
      return out;
    }
    out.kind = AnswerLine::Kind::Untagged;
    // A status line's text carries no literal (as the guard reads it).
    const bool status = equals_ignore_case(word, "OK") || equals_ignore_case(word, "NO") ||
                        equals_ignore_case(word, "BAD") || equals_ignore_case(word, "PREAUTH");
    if (!status) out.literal = announced_literal(line);
    return out;
  }
  int tag = 0;
  auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), tag);
  // The number must fill the whole first word and fit an int: "7" is a tag, "7x" and "A7" are not.
  if (first.empty() || ec != std::errc() || end != first.data() + first.size()) return out;
  if (equals_ignore_case(word, "OK"))
    out.state = AnswerLine::State::Ok;
  else if (equals_ignore_case(word, "NO"))
    out.state = AnswerLine::State::No;
  else if (equals_ignore_case(word, "BAD"))
    out.state = AnswerLine::State::Bad;
  else
    return out;
  out.kind = AnswerLine::Kind::Tagged;
  out.tag = tag;
  out.text = resp_text(after);
  return out;
}

std::optional<std::uint64_t> announced_literal(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.size() < 3 || line.back() != '}') return std::nullopt;
  const std::size_t open = line.rfind('{');
  // At least one character must stand between the braces: in "x{}" open is 1, and 3 > 2 rejects
  // it.
  if (open == std::string_view::npos || open + 2 > line.size() - 1) return std::nullopt;
  std::uint64_t n = 0;
  const char* first = line.data() + open + 1;
  const char* last = line.data() + line.size() - 1;
  auto [end, ec] = std::from_chars(first, last, n);
  // Rejects anything but plain digits, such as "{12+}", and a number beyond 64 bits.
  if (ec != std::errc() || end != last) return std::nullopt;
  return n;
}

// Uses the largest unit that divides the size exactly, so nothing is rounded: 2048 gives "2 KB",
// but 1536 stays "1536 bytes".
std::string describe_bytes(std::uint64_t bytes) {
  constexpr std::uint64_t kKB = 1024;
  if (bytes >= kKB * kKB * kKB && bytes % (kKB * kKB * kKB) == 0) return std::to_string(bytes >> 30) + " GB";
  if (bytes >= kKB * kKB && bytes % (kKB * kKB) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= kKB && bytes % kKB == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The state is left in mid-line, which does no harm because scan() answers from refused_ before it
// looks at another byte.
Result<void> AnswerGuard::refuse(std::string why) {
  refused_ = std::move(why);
  return Error(*refused_);
}

bool AnswerGuard::at_answer_end(std::uint64_t consumed) const {
  return std::find(answer_ends_.begin(), answer_ends_.end(), consumed) != answer_ends_.end();
}

void AnswerGuard::end_answer() {
  // offset_ already counts the line break, so the recorded end is where the next answer begins.
  // Ends more than kWindow behind are then dropped: an end at 100 is still kept at offset 8292 and
  // goes at 8293.
  answer_ends_.push_back(offset_);
  while (!answer_ends_.empty() && answer_ends_.front() + kWindow < offset_) answer_ends_.pop_front();
  mode_ = line_mode_ = Mode::Head;
  head_.clear();
  line_bytes_ = 0;
  literal_bytes_ = 0;
  depth_ = 0;
  in_quote_ = escaped_ = bracket_ = false;
  tail_ = Tail::None;
}

// Decides between a status line and a data line from the head of a line
// (`forced`: the line ended or the head is long enough). Nothing of the line
// is interpreted before the decision; the head is then replayed.
std::optional<AnswerGuard::Mode> AnswerGuard::classify(std::string_view head, bool forced) {
  // nullopt means that more bytes are needed; with `forced` set, every path gives a mode.
  if (head.empty()) return forced ? std::optional(Mode::Data) : std::nullopt;
  if (head[0] == '+') return Mode::Status;  // continuation request
  const std::size_t space = head.find(' ');
  std::string_view first = head.substr(0, space);
  if (!first.empty() && first[0] == '*') first.remove_prefix(1);
  if (is_status_word(first)) return Mode::Status;
  const std::size_t start = space == std::string_view::npos ? space : head.find_first_not_of(' ', space);
  if (start == std::string_view::npos) return forced ? std::optional(Mode::Data) : std::nullopt;
  std::size_t end = start;
  while (end < head.size() && std::isalpha(static_cast<unsigned char>(head[end])) != 0) ++end;
  // "* N" could still become "* NO", so it waits, while the digit in "* 1" settles a data line at
  // once.
  if (end == head.size() && !forced) return std::nullopt;  // the word may go on
  return is_status_word(head.substr(start, end - start)) ? Mode::Status : Mode::Data;
}

// Quotes, parentheses and braces in the head take effect only here. body_byte leaves offset_ and
// line_bytes_ alone, so bytes already counted by byte() are not counted twice.
Result<void> AnswerGuard::replay_head() {
  std::string head = std::move(head_);
  head_.clear();
  for (char h : head) {
    if (auto r = body_byte(h); !r) return r;
  }
  return success();
}

void AnswerGuard::track_tail(char c) {
  if (c == '{') {
    tail_ = Tail::Open;
    tail_number_ = 0;
    tail_digits_.clear();
    tail_huge_ = false;
    return;
  }
  if (c >= '0' && c <= '9' && (tail_ == Tail::Open || tail_ == Tail::Digits)) {
    // Nineteen digits stay below 2^64, so the sum cannot overflow. Further digits only set the
    // flag, and the kept ones serve the refusal's wording.
    if (tail_digits_.size() < kMaxDigits) {
      tail_number_ = tail_number_ * 10 + static_cast<std::uint64_t>(c - '0');
      tail_digits_.push_back(c);
    } else {
      tail_huge_ = true;
    }
    tail_ = Tail::Digits;
    return;
  }
  if (c == '}' && tail_ == Tail::Digits) {
    tail_ = Tail::Closed;
    return;
  }
  if (c == '\r' && tail_ == Tail::Closed) {
    tail_ = Tail::ClosedCr;
    return;
  }
  // Any other character starts over, so only braces at the very end of a line count.
  tail_ = Tail::None;
}

Result<void> AnswerGuard::body_byte(char c) {
  if (mode_ == Mode::Status) {
    if (c == '[') bracket_ = true;
    track_tail(c);
    return success();
  }
  // A data line.
  if (in_quote_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_quote_ = false;
    }
    // A "{5}" inside quotes is text and must not look like an announced literal.
    tail_ = Tail::None;
    return success();
  }
  if (c == '"') {
    in_quote_ = true;
  } else if (c == '(') {
    // With the default limit, the 256th open parenthesis passes and the 257th is refused.
    if (++depth_ > limits_.depth) {
      return refuse("The server's answer is nested more than " + std::to_string(limits_.depth) + " levels deep");
    }
  } else if (c == ')') {
    // A stray ")" must not take the depth below zero, or later nesting could go past the limit by
    // as much.
    if (depth_ > 0) --depth_;
  }
  track_tail(c);
  return success();
}

Result<void> AnswerGuard::line_break() {
  if (mode_ == Mode::Head) {
    // A short line such as "* OK" can end while still undecided; its head must be replayed before
    // the tail is looked at.
    mode_ = line_mode_ = *classify(head_, true);
    if (auto r = replay_head(); !r) return r;
  }
  const bool announces = (tail_ == Tail::Closed || tail_ == Tail::ClosedCr) && !in_quote_;
  if (!announces) {
    end_answer();
    return success();
  }
  if (mode_ == Mode::Status) {
    if (!bracket_) {
      end_answer();
      return success();
    }
    return refuse("The server announced a literal inside a status text");
  }
  if (tail_huge_ || tail_number_ > limits_.literal) {
    return refuse("The server announced a literal of " + tail_digits_ + (tail_huge_ ? "..." : "") +
                  " bytes, more than the " + describe_bytes(limits_.literal) + " allowed");
  }
  // Each literal may fit while the sum does not: two of 600 MB in one answer pass the check above
  // but exceed 1 GB here.
  if (literal_bytes_ + tail_number_ > limits_.literal) {
    return refuse("The server's answer carries literals of more than the " + describe_bytes(limits_.literal) +
                  " allowed");
  }
  literal_bytes_ += tail_number_;
  literal_left_ = tail_number_;
  tail_ = Tail::None;
  // A "{0}" has no octets to skip, so the line simply goes on.
  if (literal_left_ > 0) mode_ = Mode::Literal;
  return success();
}

// Counting comes before the line break is handled, so that end_answer() records an offset that
// includes it.
Result<void> AnswerGuard::byte(char c) {
  ++offset_;
  if (++line_bytes_ > limits_.line) {
    return refuse("The server sent an answer line longer than " + describe_bytes(limits_.line));
  }
  if (c == '\n') return line_break();
  if (mode_ != Mode::Head) return body_byte(c);
  head_.push_back(c);
  const std::optional<Mode> mode = classify(head_, head_.size() >= kHeadMax);
  if (!mode) return success();
  mode_ = line_mode_ = *mode;
  return replay_head();
}

// For "* 1 FETCH (BODY[] {5}", CRLF, "hello)", CRLF: the first line break is byte 23 and starts a
// literal of 5, which ends at 28; the ")" closes depth 1, and the answer ends at 31.
Result<void> AnswerGuard::scan(std::string_view bytes) {
  if (refused_) return Error(*refused_);
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (mode_ == Mode::Literal) {
      // Literal content is skipped whole: message bytes are not syntax.
      const std::uint64_t take = std::min<std::uint64_t>(literal_left_, bytes.size() - i);
      i += take;
      offset_ += take;
      literal_left_ -= take;
      // Returns to the line's own mode, not to Head: what follows belongs to the same answer, with
      // its depth and line count kept.
      if (literal_left_ == 0) mode_ = line_mode_;
      continue;
    }
    if (auto r = byte(bytes[i++]); !r) return r;
  }
  return success();
}

}  // namespace vo
