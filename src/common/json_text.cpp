/*
 * Repairs, encodes and shortens UTF-8 byte strings; the functions share no state. valid_utf8
 * checks its input byte by byte and copies well-formed sequences unchanged, while append_utf8 does
 * not check its code point and cut_utf8 looks only at byte kinds, so it relies on text that is
 * already valid.
 */
#include "common/json_text.h"

namespace vo {

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int extra = 0;
    unsigned cp = 0;
    // C0, C1 and F5 to FF start no valid sequence and fall to the last branch. The mask keeps the
    // lead byte's payload bits.
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1Fu; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0Fu; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07u; }
    else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = 1;
    bool good = true;
    // On a break, j counts the bytes to drop: E2 82 41 stops at j = 2, gives one U+FFFD, and 41 is
    // read again as "A".
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      if (i + j >= s.size() || (static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) {
        good = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3Fu);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF, which have well-formed bytes.
    if (good && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                 (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      good = false;
    if (!good) {
      out += kReplacement;
      i += j;  // the lead byte and the continuation bytes that belonged to it
      continue;
    }
    out.append(s.substr(i, static_cast<std::size_t>(extra) + 1));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string cut_utf8(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[end] is the first byte dropped. "aé" (61 C3 A9) with max 2 steps back from A9 to C3 and
  // keeps "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

}  // namespace vo
