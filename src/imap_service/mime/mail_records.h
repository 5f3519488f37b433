// The records the account reads hand to the page, and FilterSettings, the
// options record of every export, migration and stored job. Writers put the
// keys in a fixed order and write absent optional values as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "common/json_text.h"
#include "common/result.h"
#include "common/struct_reader.h"

namespace vo {

struct ImapFolder {
  std::string id;
  std::string name;
  std::uint32_t count = 0;
  std::optional<std::string> delimiter;
};

struct EmailPreview {
  std::string id;
  std::string from;
  std::string subject;
  std::string date;
  std::string size;  // already formatted for display
};

struct AttachmentMetadata {
  std::string filename;
  std::string mime_type;
  std::uint64_t size = 0;
};

struct EmailDetails {
  std::optional<std::string> body_html;
  std::optional<std::string> body_text;
  std::vector<AttachmentMetadata> attachments;
};

struct FilterSettings {
  bool remove_duplicates = false;
  bool exclude_attachments = false;
  bool exclude_empty_folders = false;
  std::string naming_convention;
  bool is_date_filter_enabled = false;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::string search_from;
  std::string search_to;
  std::string search_subject;
  bool combine_into_single_file = false;
  bool split_pst_mbox = false;
  std::uint64_t split_size_bytes = 0;
  bool maintain_folder_tree = false;
  bool delta_migration = false;
  std::optional<std::string> source_user;
  std::optional<std::string> target_user;
  std::optional<std::string> target_path;

  bool operator==(const FilterSettings&) const = default;
};

ojson to_json(const ImapFolder& f);
ojson to_json(const EmailPreview& p);
ojson to_json(const AttachmentMetadata& a);
ojson to_json(const EmailDetails& d);
ojson to_json(const FilterSettings& f);

template <typename T>
ojson to_json(const std::vector<T>& items) {
  ojson a = ojson::array();
  for (const auto& i : items) a.push_back(to_json(i));
  return a;
}

// Reads FilterSettings strictly (missing, duplicate and mistyped fields are
// errors; unknown keys are skipped). Throws ReadError; use inside a reader.
FilterSettings read_filter_settings(const JsonReader& reader, const JsonNode& node);

// Convenience entry point for a whole JSON text.
Result<FilterSettings> parse_filter_settings(std::string_view text, ReadMode mode);

}  // namespace vo
