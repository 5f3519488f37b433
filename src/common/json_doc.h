// A JSON document that keeps what nlohmann::json drops: every member of an
// object in text order (duplicates included) and the line and column where
// each value starts and ends. The strict record readers (struct_reader.h)
// need both to report "duplicate field" and the position suffix of a file
// read. Everything else in the system works on nlohmann::json.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace vo {

struct TextPos {
  std::size_t line = 1;
  std::size_t column = 0;
};

class JsonNode {
 public:
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  // Defined out of line: a node holds pairs of nodes, and clang with
  // libstdc++ cannot define these inside the class that is still
  // incomplete.
  JsonNode();
  JsonNode(const JsonNode&);
  JsonNode(JsonNode&&) noexcept;
  JsonNode& operator=(const JsonNode&);
  JsonNode& operator=(JsonNode&&) noexcept;
  ~JsonNode();

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;  // only for negative integers
  double float_value = 0.0;
  std::string string;  // also the number's text for Float
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;
  TextPos start;     // first character of the value
  TextPos end;       // last character of the value
  std::vector<TextPos> key_ends;  // for each member: last character of its key

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }

  // The last member with this key, or nullptr (last one wins, as in a map).
  const JsonNode* find(std::string_view key) const;

  // Conversion to nlohmann::json (duplicate keys: the last one wins).
  nlohmann::json to_json() const;
  static JsonNode from_json(const nlohmann::json& value);
};

// Parses one JSON text (RFC 8259, nothing after the value but whitespace).
// Errors read "{what} at line {l} column {c}".
Result<JsonNode> parse_json_document(std::string_view text);

}  // namespace vo
