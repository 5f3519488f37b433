// Reading the export driver's lines. A convert line carries a whole
// message as base64, so the common case is read straight from the line
// instead of through a JSON value holding a second copy of the text.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/hand_off_slot.h"

namespace orrivel {

// Standard base64 with "=" padding only at the very end; false (and `out`
// unspecified) for anything else.
bool decode_base64(std::string_view text, std::string& out);

// What a convert line names besides its message.
struct ConvertLine {
  std::string folder;     // "" when the member is not a string
  std::string delimiter;  // the folder's hierarchy delimiter; "" when none is given
};

// A line of exactly the shape the driver writes,
// {"action":"convert",["delimiter":"/",]"emlBase64":"...","folder":...},
// its message decoded into `raw` (unspecified otherwise). nullopt for any
// other line, and for one whose text is not plain standard base64 (a JSON
// escape, damage); reading that one as general JSON gives the same answer,
// only slower.
std::optional<ConvertLine> read_convert_line(std::string_view line, std::string& raw);

// The lines of a file descriptor (standard input), read in large pieces.
// A line is handed out without its "\n" and stays valid until the next
// call; the last one needs no "\n".
class LineReader {
 public:
  explicit LineReader(int fd);
  // false at the end of the input (or a read error, which ends it too).
  bool next(std::string_view& line);

 private:
  bool fill();

  int fd_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;    // the next line begins here
  std::size_t scanned_ = 0;  // no "\n" between start_ and here
  std::size_t end_ = 0;      // bytes read so far
  bool ended_ = false;
};

// One line of the input as the reading side hands it on: a convert line of
// the driver's own shape already decoded, any other line as its text.
struct InputLine {
  std::optional<ConvertLine> convert;  // set: `raw` holds its message
  std::string raw;
  std::string text;  // the line itself, when `convert` is not set
};

// Reads the input's lines on a thread of its own and decodes the convert
// lines there, so that the next message is read and decoded while the one
// before it is written. The lines wait in order, up to `ahead_bytes` of
// them (a single larger one alone). The thread ends with the input; one
// that still waits for input when the reader is dropped ends with the
// process.
class ReadAhead {
 public:
  static constexpr std::size_t kAheadBytes = std::size_t{8} << 20;

  explicit ReadAhead(int fd, std::size_t ahead_bytes = kAheadBytes);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next line; nullopt at the end of the input.
  std::optional<InputLine> next();

 private:
  using Slot = vo::HandOffSlot<std::optional<InputLine>>;  // nullopt: the end
  std::shared_ptr<Slot> slot_;
  bool ended_ = false;
};

}  // namespace orrivel
