/*
 * Turns a mailbox name in modified UTF-7 into a path of folder levels, each with a UTF-8 name and
 * a key cut from the undecoded source name. folder_path splits at the delimiter first and decodes
 * each level on its own. Decoding copies ASCII and hands each "&...-" run to decode_run; when a
 * level is malformed, its raw text serves as the name.
 */
#include "folder_names.h"

#include <cstdint>

#include "common/json_text.h"
#include "common/mailbox/hierarchy.h"

namespace orrivel {
namespace {

int modified_base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// One "&...-" run's base64 (without "&" and "-") as UTF-8.
bool decode_run(std::string_view run, std::string& out) {
  // Holds the nbits not yet used, at most 15 between characters. "AOk" gives 0, 14, 36: 18 bits,
  // so unit 0x00E9 and two zero bits left.
  std::uint32_t bits = 0;
  int nbits = 0;
  char16_t high = 0;  // a high surrogate waiting for its pair, else 0
  for (char c : run) {
    const int v = modified_base64_value(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    nbits += 6;
    if (nbits < 16) continue;
    nbits -= 16;
    const auto unit = static_cast<char16_t>((bits >> nbits) & 0xFFFF);
    bits &= (1u << nbits) - 1;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (high != 0) return false;
      high = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high == 0) return false;
      // 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      vo::append_utf8(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
      high = 0;
    } else {
      if (high != 0) return false;
      vo::append_utf8(out, unit);
    }
  }
  // What is left must be padding: fewer than six bits, all zero.
  return high == 0 && nbits < 6 && bits == 0 && !run.empty();
}

}  // namespace

std::optional<std::string> decode_modified_utf7(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) return std::nullopt;
    if (c != '&') {
      out += static_cast<char>(c);
      continue;
    }
    // '-' is no base64 digit, so the first one ends the run.
    const std::size_t end = name.find('-', i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    if (end == i + 1) {
      out += '&';  // "&-"
    } else if (!decode_run(name.substr(i + 1, end - i - 1), out)) {
      return std::nullopt;
    }
    i = end;
  }
  return out;
}

FolderPath folder_path(std::string_view name, std::string_view delimiter) {
  FolderPath path;
  const auto add = [&](std::size_t begin, std::size_t end) {
    if (end == begin) return;
    std::string_view level = name.substr(begin, end - begin);
    // Keys are prefixes from the start of the name: "a/b" split at '/' gives keys "a", "a/b" and
    // names "a", "b".
    path.keys.emplace_back(name.substr(0, end));
    path.names.push_back(decode_modified_utf7(level).value_or(std::string(level)));
  };
  std::size_t begin = 0;
  if (delimiter.size() == 1) {
    for (std::size_t at : vo::delimiter_positions(name, delimiter.front())) {
      add(begin, at);
      begin = at + 1;
    }
  }
  add(begin, name.size());
  // An empty name, or one of delimiters alone, still gets one level.
  if (path.keys.empty()) path.names.push_back(decode_modified_utf7(name).value_or(std::string(name)));
  // The innermost level stands for the whole name, so that two source
  // folders ("a" and "a/") never share a place.
  if (path.keys.empty()) path.keys.emplace_back();
  path.keys.back() = std::string(name);
  return path;
}

}  // namespace orrivel
