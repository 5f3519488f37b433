// Standard base64 (RFC 4648 section 4: padded, "+" and "/"), on one line,
// for everything the host encodes: SASL answers, attachments handed to the
// page, items wrapped as messages, messages on their way to the converter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vo {

std::string base64_encode(std::string_view bytes);

// The bytes the encoding of `size` bytes takes.
constexpr std::size_t base64_size(std::size_t size) { return (size + 2) / 3 * 4; }

// Appends the encoding of `bytes` to `out`, growing it once: for large
// messages written straight into a longer line.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace vo
