// Reading fields out of the providers' JSON answers, where any member may be
// missing or of another type than documented. A value counts only when it
// has the expected type; the caller supplies the default.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"

namespace vo {

// A path step that means "the first element of the array here".
inline constexpr std::string_view kFirstElement = "[0]";

// The value at `path` (object keys, or kFirstElement), or nullptr when a step
// is missing or of the wrong kind (no object, no array, an empty array).
const ojson* json_at(const ojson& value, std::initializer_list<std::string_view> path);

// The string at `path`; nullopt when it is missing or not a JSON string. An
// empty JSON string is a string.
std::optional<std::string> json_string(const ojson& value, std::initializer_list<std::string_view> path);

// The array under `key` of an object, or nullptr.
const ojson* json_array(const ojson& value, std::string_view key);

// The member `key` when it is a non-negative integer, else nullopt; the
// 32-bit form also when it does not fit.
std::optional<std::uint64_t> json_u64(const ojson& value, std::string_view key);
std::optional<std::uint32_t> json_u32(const ojson& value, std::string_view key);

}  // namespace vo
