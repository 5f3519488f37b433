/*
 * Turns the mail records into JSON objects and reads FilterSettings back from JSON. The writers
 * share one helper for optional strings, and a record holding a list goes through the header's
 * vector template, which calls the writer for each item. Reading runs from text to document to
 * struct: parse_filter_settings parses the text, then read_filter_settings fills the fields and
 * reports trouble by throwing. The FilterSettings writer and reader spell the same keys
 * separately, so a renamed key must change in both.
 */
#include "imap_service/mime/mail_records.h"

#include <array>

namespace vo {

namespace {
// Keeps an empty string apart from an absent one: "" is written as "", nullopt as null.
ojson opt(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }
}  // namespace

ojson to_json(const ImapFolder& f) {
  ojson o;
  o["id"] = f.id;
  o["name"] = f.name;
  o["count"] = f.count;
  o["delimiter"] = opt(f.delimiter);
  return o;
}

ojson to_json(const EmailPreview& p) {
  ojson o;
  o["id"] = p.id;
  o["from"] = p.from;
  o["subject"] = p.subject;
  o["date"] = p.date;
  o["size"] = p.size;
  return o;
}

ojson to_json(const AttachmentMetadata& a) {
  ojson o;
  o["filename"] = a.filename;
  o["mime_type"] = a.mime_type;
  o["size"] = a.size;
  return o;
}

ojson to_json(const EmailDetails& d) {
  ojson o;
  o["body_html"] = opt(d.body_html);
  o["body_text"] = opt(d.body_text);
  // Picks the vector template, so a message without attachments gives an empty array, not null.
  o["attachments"] = to_json(d.attachments);
  return o;
}

ojson to_json(const FilterSettings& f) {
  ojson o;
  o["removeDuplicates"] = f.remove_duplicates;
  o["excludeAttachments"] = f.exclude_attachments;
  o["excludeEmptyFolders"] = f.exclude_empty_folders;
  o["namingConvention"] = f.naming_convention;
  o["isDateFilterEnabled"] = f.is_date_filter_enabled;
  o["dateFrom"] = opt(f.date_from);
  o["dateTo"] = opt(f.date_to);
  o["searchFrom"] = f.search_from;
  o["searchTo"] = f.search_to;
  o["searchSubject"] = f.search_subject;
  o["combineIntoSingleFile"] = f.combine_into_single_file;
  o["splitPstMbox"] = f.split_pst_mbox;
  o["splitSizeBytes"] = f.split_size_bytes;
  o["maintainFolderTree"] = f.maintain_folder_tree;
  o["deltaMigration"] = f.delta_migration;
  o["sourceUser"] = opt(f.source_user);
  o["targetUser"] = opt(f.target_user);
  o["targetPath"] = opt(f.target_path);
  return o;
}

FilterSettings read_filter_settings(const JsonReader& r, const JsonNode& node) {
  // A key's position here is its index in kRequired and its case number in the switch below, so
  // the three must change together. For example, "dateFrom" is at 5: kRequired[5] is false and
  // case 5 fills date_from.
  static constexpr std::array<std::string_view, 18> kFields = {
      "removeDuplicates", "excludeAttachments", "excludeEmptyFolders", "namingConvention", "isDateFilterEnabled",
      "dateFrom",         "dateTo",             "searchFrom",          "searchTo",         "searchSubject",
      "combineIntoSingleFile", "splitPstMbox",  "splitSizeBytes",      "maintainFolderTree", "deltaMigration",
      "sourceUser",       "targetUser",         "targetPath"};
  // False marks just the five std::optional fields, at 5, 6, 15, 16 and 17; if their key is absent
  // they keep the nullopt they start with.
  static constexpr std::array<bool, 18> kRequired = {true, true, true,  true,  true,  false, false, true,  true,
                                                     true, true, true,  true,  true,  true,  false, false, false};
  FilterSettings f;
  r.read_struct(node, "FilterSettings", kFields, kRequired, [&](std::size_t field, const JsonNode& v) {
    switch (field) {
      case 0: f.remove_duplicates = r.boolean(v); break;
      case 1: f.exclude_attachments = r.boolean(v); break;
      case 2: f.exclude_empty_folders = r.boolean(v); break;
      case 3: f.naming_convention = r.string(v); break;
      case 4: f.is_date_filter_enabled = r.boolean(v); break;
      case 5: f.date_from = r.optional_string(&v); break;
      case 6: f.date_to = r.optional_string(&v); break;
      case 7: f.search_from = r.string(v); break;
      case 8: f.search_to = r.string(v); break;
      case 9: f.search_subject = r.string(v); break;
      case 10: f.combine_into_single_file = r.boolean(v); break;
      case 11: f.split_pst_mbox = r.boolean(v); break;
      case 12: f.split_size_bytes = r.u64(v); break;
      case 13: f.maintain_folder_tree = r.boolean(v); break;
      case 14: f.delta_migration = r.boolean(v); break;
      case 15: f.source_user = r.optional_string(&v); break;
      case 16: f.target_user = r.optional_string(&v); break;
      case 17: f.target_path = r.optional_string(&v); break;
      default: break;
    }
  });
  return f;
}

Result<FilterSettings> parse_filter_settings(std::string_view text, ReadMode mode) {
  auto doc = parse_json_document(text);
  // A text that is not valid JSON ends here with the parser's own error, before any field is
  // looked at.
  if (!doc) return doc.error();
  // Field errors arrive as ReadError and become a returned Error, so callers check one Result for
  // both kinds of failure. Other exceptions, such as running out of memory, still pass through.
  try {
    return read_filter_settings(JsonReader(mode), *doc);
  } catch (const ReadError& e) {
    return Error(e.what());
  }
}

}  // namespace vo
