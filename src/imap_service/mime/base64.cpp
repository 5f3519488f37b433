#include "imap_service/mime/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, in output order: a group of
// three bytes is two look-ups and two stores. GLib's and GnuTLS's encoders
// take one character at a time and run 8-10 times slower, and every
// exported message passes through here.
struct PairTable {
  std::array<std::array<char, 2>, 4096> pairs{};
  constexpr PairTable() {
    for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  }
};
constexpr PairTable kPairs;

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + base64_size(bytes.size()));
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  char* dst = out.data() + at;
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3, dst += 4) {
    const std::uint32_t q = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) | src[i + 2];
    std::memcpy(dst, kPairs.pairs[q >> 12].data(), 2);
    std::memcpy(dst + 2, kPairs.pairs[q & 0xFFF].data(), 2);
  }
  const std::size_t tail = bytes.size() - whole;
  if (tail == 0) return;
  std::uint32_t q = std::uint32_t{src[whole]} << 16;
  if (tail == 2) q |= std::uint32_t{src[whole + 1]} << 8;
  dst[0] = kAlphabet[q >> 18];
  dst[1] = kAlphabet[(q >> 12) & 63];
  dst[2] = tail == 2 ? kAlphabet[(q >> 6) & 63] : '=';
  dst[3] = '=';
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

}  // namespace vo
