/*
 * Builds the name of the mailbox to write to from a typed label and a source folder name. The
 * label passes a strict UTF-8 decoder, and each run of characters outside printable ASCII is
 * gathered as UTF-16 units and written as one base64 block. The folder name counts as encoded
 * already, so only its delimiters change. The final join checks nothing, so the label must have
 * been encoded before it.
 */
#include "transfer/mailbox_names.h"

#include <cstdint>
#include <vector>

#include "common/mailbox/hierarchy.h"

namespace vo {
namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; nullopt when malformed
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  // Reads without a bounds check: the caller must ensure that `i` is inside the string.
  const std::uint8_t b0 = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    // `min` is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Must come before the loop, which would otherwise read past the end of a truncated sequence.
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

// The last character is "," where ordinary base64 has "/", which is a common hierarchy delimiter.
constexpr char kModifiedBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

void append_modified_base64(std::string& out, const std::vector<std::uint16_t>& units) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (auto u : units) {
    // High byte first, as the encoding requires: the unit 0x00E9 becomes 00 E9 and ends up as
    // "&AOk-".
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
  }
  out += '&';
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kModifiedBase64[(v >> 18) & 63];
    out += kModifiedBase64[(v >> 12) & 63];
    out += kModifiedBase64[(v >> 6) & 63];
    out += kModifiedBase64[v & 63];
  }
  // The modified form has no "=" padding: a partial group writes only the
  // characters that carry bits.
  const std::size_t rest = bytes.size() - i;
  // One byte left over gives two characters, two bytes give three.
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kModifiedBase64[(v >> 18) & 63];
    out += kModifiedBase64[(v >> 12) & 63];
    if (rest == 2) out += kModifiedBase64[(v >> 6) & 63];
  }
  out += '-';
}

}  // namespace

Result<std::string> encode_modified_utf7(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::vector<std::uint16_t> pending;  // UTF-16 units of the current encoded run
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto cp = next_code_point(utf8, i);
    if (!cp) return Error("Mailbox name is not valid UTF-8");
    if (*cp >= 0x20 && *cp <= 0x7E) {
      // The open run has to be written before the plain character, or the two would change places.
      if (!pending.empty()) {
        append_modified_base64(out, pending);
        pending.clear();
      }
      if (*cp == '&')
        out += "&-";
      else
        out += static_cast<char>(*cp);
    } else if (*cp >= 0x10000) {
      // Split into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
      const char32_t v = *cp - 0x10000;
      pending.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      pending.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      pending.push_back(static_cast<std::uint16_t>(*cp));
    }
  }
  // A name that ends in encoded characters still has its last run open here.
  if (!pending.empty()) append_modified_base64(out, pending);
  return out;
}

Result<std::string> encode_mailbox_label(std::string_view label) {
  // The explicit length 3 keeps the NUL in the set; taken as a C string, the literal would end
  // before it.
  if (label.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return Error("Invalid target label: it must not contain line breaks or NUL characters");
  return encode_modified_utf7(label);
}

std::string translate_delimiter(std::string_view mailbox, std::optional<char> from, std::optional<char> to) {
  std::string out(mailbox);
  if (!from || !to || *from == *to) return out;
  // One character replaces another, so positions found in `mailbox` also hold in `out`.
  for (std::size_t at : delimiter_positions(mailbox, *from)) out[at] = *to;
  return out;
}

std::string target_mailbox_name(std::string_view encoded_label, std::string_view source_folder, bool maintain_tree,
                                const MailboxDelimiters& delimiters) {
  if (!maintain_tree) return std::string(encoded_label);
  std::string path = translate_delimiter(source_folder, delimiters.source, delimiters.target);
  // Returns before the join, so an empty label puts no delimiter in front of the path.
  if (encoded_label.empty()) return path;
  std::string name(encoded_label);
  // With label "Old", folder "A/B", source "/" and target ".", the result is "Old.A.B".
  name += delimiters.target.value_or('/');
  name += path;
  return name;
}

}  // namespace vo
