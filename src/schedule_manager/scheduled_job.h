// The stored recurring job and the content of schedules.json.
//
// A job keeps each account as the connection record the page sent (any
// JSON value, normally an object): it is stored and handed back unchanged,
// and only a scheduled run turns it into an ImapClient
// (client_from_record). Records are kept as nlohmann::json so that their
// members are always written in ascending byte order of their names.
//
// Reading is strict, with the wording of struct_reader.h: a missing required
// key, a key given twice (file reads) or a value of the wrong type fails the
// whole read; unknown keys are skipped and are not written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_doc.h"
#include "common/json_text.h"
#include "common/result.h"
#include "common/struct_reader.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

struct ScheduledJob {
  std::string id;  // compared byte for byte, never interpreted
  std::string cron_expression;
  std::string frequency;  // the page's label; never read here
  nlohmann::json source_config;  // connection record, any JSON value
  nlohmann::json target_config;  // connection record of a migration; null for an export
  std::vector<std::string> folders;
  FilterSettings filters;
  std::string format;
  std::string output_path;
  std::string target_label;
  bool is_export = true;
  std::optional<std::string> last_run;     // local "%Y-%m-%d %H:%M:%S" of the last finished run
  std::optional<std::string> last_status;  // "Success" or "Failed"

  bool operator==(const ScheduledJob&) const = default;
};

struct ScheduleConfig {
  std::vector<ScheduledJob> jobs;  // in the order they were stored

  bool operator==(const ScheduleConfig&) const = default;
};

inline constexpr const char* kScheduleFileName = "schedules.json";

// The keys of a connection record that hold secrets; they live in the
// credential store, never in schedules.json or in answers to the page.
inline constexpr std::string_view kSecretKeys[] = {"pass", "clientSecret", "refreshToken"};
// The two records of a job that may hold secrets.
inline constexpr std::string_view kSource = "source_config";
inline constexpr std::string_view kTarget = "target_config";

// Reads one job given as an object or as an array of the 13 values in key
// order. Throws ReadError; use inside a reader (JsonReader's mode decides
// positions and duplicate checks).
ScheduledJob read_scheduled_job(const JsonReader& reader, const JsonNode& node);
ScheduleConfig read_schedule_config(const JsonReader& reader, const JsonNode& node);

// The file's text: two-space indentation, no line end after the last brace.
std::string schedule_file_text(const ScheduleConfig& config);
// Parses the file's text strictly; errors end in " at line L column C".
Result<ScheduleConfig> parse_schedule_file(std::string_view text);

// A job with its 13 keys in order, the records as given.
ojson to_json(const ScheduledJob& job);
// The same without the secret keys of its records (answers to the page).
ojson to_public_json(const ScheduledJob& job);

// A record without the secret keys (a copy; non-objects unchanged).
nlohmann::json without_secrets(const nlohmann::json& record);

// The account of a connection record: server, user and pass as texts
// (else empty), port as a non-negative integer cut to its low 16 bits (else
// 993), useSsl as a boolean (else true), tenantId, clientId, clientSecret
// and refreshToken only when they are texts. A record that is not an object
// reads as all defaults.
ImapClient client_from_record(const nlohmann::json& record);

// The source record's `user` text, or "account".
std::string account_name(const ScheduledJob& job);

}  // namespace vo
