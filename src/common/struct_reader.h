// Strict readers for the system's records, with one wording for every caller:
// the command arguments, the records nested in them (FilterSettings,
// ScheduledJob) and the job file. The texts follow the usual JSON-reader
// forms:
//   invalid type: string "x", expected a boolean
//   invalid value: integer `70000`, expected u16
//   missing field `searchSubject`
//   duplicate field `dateFrom`
//   invalid length 3, expected struct FilterSettings with 18 elements
// A file read appends " at line L column C"; argument reads do not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_doc.h"

namespace vo {

// Thrown inside a read and turned into an Error text at the reader's entry
// point; it never leaves the read_* functions that return a Result.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadMode {
  bool positions = false;   // append " at line L column C"
  bool duplicates = false;  // refuse a known key given twice in one object
};

class JsonReader {
 public:
  explicit JsonReader(ReadMode mode = {}) : mode_(mode) {}

  bool boolean(const JsonNode& n) const;
  std::string string(const JsonNode& n) const;
  std::optional<std::string> optional_string(const JsonNode* n) const;
  std::uint64_t u64(const JsonNode& n) const;
  std::uint32_t u32(const JsonNode& n) const;
  std::uint16_t u16(const JsonNode& n) const;
  std::vector<std::string> string_list(const JsonNode& n) const;

  // Walks a struct given as an object (members in text order; unknown keys
  // skipped) or as an array (values in field order, every position
  // required). `visit` reads one field; `fields` lists the known keys in
  // declaration order; `required` says which of them must be present (a
  // null optional counts as present and is read as absent by `visit`).
  void read_struct(const JsonNode& n, std::string_view struct_name, std::span<const std::string_view> fields,
                   std::span<const bool> required,
                   const std::function<void(std::size_t field, const JsonNode& value)>& visit) const;

  [[noreturn]] void invalid_type(const JsonNode& n, std::string_view expected) const;
  [[noreturn]] void fail(const std::string& text, const TextPos& pos) const;

 private:
  ReadMode mode_;
};

// "string \"x\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "sequence", "map".
std::string describe_json_value(const JsonNode& n);

}  // namespace vo
