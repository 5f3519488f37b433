/*
 * Turns parsed JSON nodes into C++ values and ends a read with a thrown ReadError at the first
 * mismatch. The scalar readers test a node's kind, then its range, and report through invalid_type
 * or fail, which adds the position when the mode asks for it. read_struct maps keys or array slots
 * to field indexes and hands each value to the caller's visit, which can use the scalar readers in
 * turn. The mode is the only state, so one reader can serve nested records.
 */
#include "common/struct_reader.h"

#include <array>
#include <charconv>
#include <limits>

namespace vo {
namespace {

// to_chars writes 2.0 as "2", so ".0" is added to tell it from an integer. The "n" in the search
// set keeps "inf" and "nan" as they are.
std::string format_float(double v) {
  std::array<char, 64> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  std::string s(buf.data(), r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Escapes quotes and backslashes only; control characters pass through unchanged.
std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_json_value(const JsonNode& n) {
  switch (n.kind) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Bool: return std::string("boolean `") + (n.boolean ? "true" : "false") + "`";
    case JsonNode::Kind::Unsigned: return "integer `" + std::to_string(n.unsigned_value) + "`";
    case JsonNode::Kind::Signed: return "integer `" + std::to_string(n.signed_value) + "`";
    case JsonNode::Kind::Float: return "floating point `" + format_float(n.float_value) + "`";
    case JsonNode::Kind::String: return "string " + quote(n.string);
    case JsonNode::Kind::Array: return "sequence";
    case JsonNode::Kind::Object: return "map";
  }
  return "value";
}

void JsonReader::fail(const std::string& text, const TextPos& pos) const {
  if (mode_.positions)
    throw ReadError(text + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column));
  throw ReadError(text);
}

void JsonReader::invalid_type(const JsonNode& n, std::string_view expected) const {
  fail("invalid type: " + describe_json_value(n) + ", expected " + std::string(expected), n.end);
}

bool JsonReader::boolean(const JsonNode& n) const {
  if (n.kind != JsonNode::Kind::Bool) invalid_type(n, "a boolean");
  return n.boolean;
}

std::string JsonReader::string(const JsonNode& n) const {
  if (n.kind != JsonNode::Kind::String) invalid_type(n, "a string");
  return n.string;
}

// A null pointer (no such member) and a JSON null both read as absent; another kind than string
// still fails.
std::optional<std::string> JsonReader::optional_string(const JsonNode* n) const {
  if (n == nullptr || n->is_null()) return std::nullopt;
  return string(*n);
}

// A Signed node is an integer, so it is refused as an invalid value; a float or a string is an
// invalid type.
std::uint64_t JsonReader::u64(const JsonNode& n) const {
  if (n.kind == JsonNode::Kind::Unsigned) return n.unsigned_value;
  if (n.kind == JsonNode::Kind::Signed) fail("invalid value: " + describe_json_value(n) + ", expected u64", n.end);
  invalid_type(n, "u64");
}

std::uint32_t JsonReader::u32(const JsonNode& n) const {
  if (n.kind == JsonNode::Kind::Unsigned && n.unsigned_value <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(n.unsigned_value);
  if (n.kind == JsonNode::Kind::Unsigned || n.kind == JsonNode::Kind::Signed)
    fail("invalid value: " + describe_json_value(n) + ", expected u32", n.end);
  invalid_type(n, "u32");
}

std::uint16_t JsonReader::u16(const JsonNode& n) const {
  // 70000 exceeds 65535, so it falls through to the invalid value text below instead of being cut
  // to 4464.
  if (n.kind == JsonNode::Kind::Unsigned && n.unsigned_value <= std::numeric_limits<std::uint16_t>::max())
    return static_cast<std::uint16_t>(n.unsigned_value);
  if (n.kind == JsonNode::Kind::Unsigned || n.kind == JsonNode::Kind::Signed)
    fail("invalid value: " + describe_json_value(n) + ", expected u16", n.end);
  invalid_type(n, "u16");
}

std::vector<std::string> JsonReader::string_list(const JsonNode& n) const {
  if (n.kind != JsonNode::Kind::Array) invalid_type(n, "a sequence");
  std::vector<std::string> out;
  out.reserve(n.items.size());
  // One item that is not a string fails the whole list.
  for (const auto& item : n.items) out.push_back(string(item));
  return out;
}

// `required` is indexed by field and must be as long as `fields`. visit runs while the struct is
// still being checked, so the caller's record may be partly filled when this throws.
void JsonReader::read_struct(const JsonNode& n, std::string_view struct_name, std::span<const std::string_view> fields,
                             std::span<const bool> required,
                             const std::function<void(std::size_t, const JsonNode&)>& visit) const {
  const std::string expected = "struct " + std::string(struct_name);
  if (n.kind == JsonNode::Kind::Array) {
    const std::string length_text =
        expected + " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // With 3 items for 18 fields, visit runs for 0 to 2 before i = 3 fails with "invalid length
      // 3".
      if (i >= n.items.size()) fail("invalid length " + std::to_string(n.items.size()) + ", expected " + length_text, n.end);
      visit(i, n.items[i]);
    }
    if (n.items.size() > fields.size())
      fail("invalid length " + std::to_string(n.items.size()) + ", expected " + length_text, n.end);
    return;
  }
  if (n.kind != JsonNode::Kind::Object) invalid_type(n, expected);

  std::vector<bool> seen(fields.size(), false);
  for (std::size_t m = 0; m < n.members.size(); ++m) {
    const auto& [key, value] = n.members[m];
    std::size_t f = 0;
    while (f < fields.size() && fields[f] != key) ++f;
    if (f == fields.size()) continue;  // unknown keys are skipped whole
    if (seen[f]) {
      // key_ends runs parallel to members; without an entry for this member, the object's end
      // gives the position.
      if (mode_.duplicates) fail("duplicate field `" + key + "`", m < n.key_ends.size() ? n.key_ends[m] : n.end);
      // Without duplicate checking the object behaves as a map: the last
      // value wins, and it is the one read below.
    }
    seen[f] = true;
    // Compares addresses, not contents: only the member that find returns is visited, so a
    // repeated key does not call visit twice.
    if (!mode_.duplicates && n.find(key) != &value) continue;
    visit(f, value);
  }
  // Members come in any order, so absence is known only now. Of several missing fields, the first
  // declared is reported.
  for (std::size_t f = 0; f < fields.size(); ++f)
    if (!seen[f] && required[f]) fail("missing field `" + std::string(fields[f]) + "`", n.end);
  // Optional fields never seen are left absent by the caller's defaults.
}

}  // namespace vo
