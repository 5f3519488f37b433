// Writing JSON text. Text from servers can hold invalid UTF-8; it is
// replaced (U+FFFD) when written, never an exception.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vo {

using ojson = nlohmann::ordered_json;

inline std::string json_text(const ojson& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
// The state files' form: two-space indentation, one key per line.
inline std::string json_text_indented(const ojson& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string valid_utf8(std::string_view bytes);

// At most `max` bytes of `s`, never ending inside a UTF-8 sequence.
std::string cut_utf8(std::string s, std::size_t max);

// Appends the UTF-8 form of one code point (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vo
