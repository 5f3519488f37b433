/*
 * Walks parsed JSON and yields a value only when its type fits, so a surprising answer gives an
 * empty result instead of nlohmann's type exception. json_at does the walking; the other functions
 * add the type check for the value it reaches. The pointers lead into the caller's document and
 * last only as long as it does.
 */
#include "imap_service/providers/json_fields.h"

#include <limits>

namespace vo {

const ojson* json_at(const ojson& value, std::initializer_list<std::string_view> path) {
  const ojson* at = &value;
  for (std::string_view step : path) {
    // Tested before the object lookup, so an object key spelled "[0]" cannot be reached.
    if (step == kFirstElement) {
      if (!at->is_array() || at->empty()) return nullptr;
      at = &(*at)[0];
      continue;
    }
    if (!at->is_object()) return nullptr;
    auto it = at->find(std::string(step));
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

std::optional<std::string> json_string(const ojson& value, std::initializer_list<std::string_view> path) {
  const ojson* at = json_at(value, path);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

const ojson* json_array(const ojson& value, std::string_view key) {
  const ojson* at = json_at(value, {key});
  return at != nullptr && at->is_array() ? at : nullptr;
}

std::optional<std::uint64_t> json_u64(const ojson& value, std::string_view key) {
  const ojson* at = json_at(value, {key});
  // nlohmann reads every non-negative integer as unsigned.
  if (at == nullptr || !at->is_number_unsigned()) return std::nullopt;
  return at->get<std::uint64_t>();
}

std::optional<std::uint32_t> json_u32(const ojson& value, std::string_view key) {
  auto n = json_u64(value, key);
  // Without this check the cast would wrap, turning 4294967296 into 0.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

}  // namespace vo
