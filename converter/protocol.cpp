#include "protocol.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

namespace orrivel {
namespace {

constexpr signed char kPad = -2;
constexpr signed char kBad = -1;

constexpr std::array<signed char, 256> make_table() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = kBad;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0' + 52);
  t['+'] = 62;
  t['/'] = 63;
  t['='] = kPad;
  return t;
}

constexpr std::array<signed char, 256> kTable = make_table();

signed char value_of(char c) { return kTable[static_cast<unsigned char>(c)]; }

}  // namespace

// A decoder of our own rather than the library's: GLib's skips characters
// that are not base64 and GnuTLS's wants a copy in its own buffer, while a
// damaged message must be refused here ("invalid base64") and every
// message of an export passes through this loop, the converter's hottest.
bool decode_base64(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  out.resize(text.size() / 4 * 3);
  char* dst = out.data();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; i += 4) {
    signed char v0 = value_of(text[i]), v1 = value_of(text[i + 1]);
    signed char v2 = value_of(text[i + 2]), v3 = value_of(text[i + 3]);
    if ((v0 | v1 | v2 | v3) >= 0) {
      unsigned q = (static_cast<unsigned>(v0) << 18) | (static_cast<unsigned>(v1) << 12) |
                   (static_cast<unsigned>(v2) << 6) | static_cast<unsigned>(v3);
      *dst++ = static_cast<char>((q >> 16) & 0xFF);
      *dst++ = static_cast<char>((q >> 8) & 0xFF);
      *dst++ = static_cast<char>(q & 0xFF);
      continue;
    }
    // Padding: only in the last group, only in its last two places, and
    // nothing but padding after the first "=".
    if (i + 4 != n || v0 < 0 || v1 < 0) return false;
    if (v2 == kPad && v3 == kPad) {
      unsigned q = (static_cast<unsigned>(v0) << 18) | (static_cast<unsigned>(v1) << 12);
      *dst++ = static_cast<char>((q >> 16) & 0xFF);
    } else if (v2 >= 0 && v3 == kPad) {
      unsigned q = (static_cast<unsigned>(v0) << 18) | (static_cast<unsigned>(v1) << 12) |
                   (static_cast<unsigned>(v2) << 6);
      *dst++ = static_cast<char>((q >> 16) & 0xFF);
      *dst++ = static_cast<char>((q >> 8) & 0xFF);
    } else {
      return false;
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return true;
}

std::optional<ConvertLine> read_convert_line(std::string_view line, std::string& raw) {
  constexpr std::string_view kAction = R"({"action":"convert",)";
  constexpr std::string_view kDelimiter = R"("delimiter":")";
  constexpr std::string_view kBase64 = R"("emlBase64":")";
  if (!line.starts_with(kAction)) return std::nullopt;
  std::size_t at = kAction.size();
  std::string delimiter;
  if (line.substr(at).starts_with(kDelimiter)) {
    // One plain character; an escaped one is left to the general reader.
    at += kDelimiter.size();
    if (line.size() < at + 3 || line.substr(at + 1, 2) != "\",") return std::nullopt;
    const auto c = static_cast<unsigned char>(line[at]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return std::nullopt;
    delimiter.assign(1, line[at]);
    at += 3;
  }
  if (!line.substr(at).starts_with(kBase64)) return std::nullopt;
  at += kBase64.size();
  std::size_t end = line.find('"', at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(end + 1);
  if (rest.empty() || rest.front() != ',') return std::nullopt;
  // The rest, read as an object of its own, must hold nothing but the
  // folder: another "action", "delimiter" or "emlBase64" would change the
  // meaning.
  std::string tail = "{";
  tail.append(rest.substr(1));
  auto o = nlohmann::json::parse(tail, nullptr, /*allow_exceptions=*/false);
  if (!o.is_object() || o.size() != 1) return std::nullopt;
  auto folder = o.find("folder");
  if (folder == o.end()) return std::nullopt;
  // Decoding checks the alphabet too: a backslash (a JSON escape) or a
  // control character (a JSON error) is no base64, so such a text goes to
  // the general reader, which unescapes it or refuses the line.
  if (!decode_base64(line.substr(at, end - at), raw)) return std::nullopt;
  return ConvertLine{folder->is_string() ? folder->get<std::string>() : std::string(), delimiter};
}

LineReader::LineReader(int fd) : fd_(fd), buffer_(std::size_t{1} << 20) {}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    const char* from = buffer_.data() + scanned_;
    if (const void* nl = std::memchr(from, '\n', end_ - scanned_)) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
      line = std::string_view(buffer_.data() + start_, at - start_);
      start_ = scanned_ = at + 1;
      return true;
    }
    scanned_ = end_;
    if (ended_ || !fill()) {
      if (start_ == end_) return false;
      line = std::string_view(buffer_.data() + start_, end_ - start_);
      start_ = scanned_ = end_;
      return true;
    }
  }
}

// Reads more after what is there: the unfinished line moves to the front
// first, and the buffer grows only for a line longer than itself.
bool LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;
    return false;
  }
}

namespace {

// The end of the input travels as an empty line.
std::uint64_t weight(const std::optional<InputLine>& line) {
  return line ? line->raw.size() + line->text.size() : 0;
}

}  // namespace

ReadAhead::ReadAhead(int fd, std::size_t ahead_bytes)
    : slot_(std::make_shared<Slot>(std::numeric_limits<std::size_t>::max(), ahead_bytes, &weight)) {
  // Detached: a read of standard input cannot be called off, and the slot
  // the thread uses is its own share.
  std::thread([slot = slot_, fd] {
    LineReader input(fd);
    std::string_view text;
    while (input.next(text)) {
      InputLine line;
      line.convert = read_convert_line(text, line.raw);
      if (!line.convert) {
        line.raw.clear();
        line.text.assign(text);
      }
      if (!slot->put(std::move(line))) return;
    }
    slot->put(std::nullopt);
  }).detach();
}

ReadAhead::~ReadAhead() { slot_->close(); }

std::optional<InputLine> ReadAhead::next() {
  if (ended_) return std::nullopt;
  auto line = slot_->take();
  ended_ = !line;
  return line;
}

}  // namespace orrivel
