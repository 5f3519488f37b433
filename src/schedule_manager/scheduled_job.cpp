/*
 * Converts stored jobs between JSON and ScheduledJob, and connection records into mail clients.
 * Reading goes by field number: the reader matches a key against the name table and passes its
 * index to a switch. Writing for the file and for the page shares job_json and differs only in the
 * records handed to it. Inside the readers errors travel as ReadError, which parse_schedule_file
 * turns into a Result.
 */
#include "schedule_manager/scheduled_job.h"

#include <array>

namespace vo {
namespace {

// The position of a name is its case number in read_scheduled_job and its index in kJobRequired. A
// new field therefore needs matching changes in both, and in job_json, which writes the same
// order.
constexpr std::array<std::string_view, 13> kJobFields = {
    "id",     "cron_expression", "frequency",    "source_config", "target_config", "folders",    "filters",
    "format", "output_path",     "target_label", "is_export",     "last_run",      "last_status"};
// Only target_config, last_run and last_status may be missing. A missing target_config stays null,
// which a scheduled migration takes as having no target account.
constexpr std::array<bool, 13> kJobRequired = {true, true, true, true, false, true, true,
                                               true, true, true, true, false, false};

// An absent value is written as null, so a written job has all 13 keys.
ojson opt(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }

// The records come as separate arguments so that the public form can pass stripped copies without
// copying the whole job.
ojson job_json(const ScheduledJob& j, const nlohmann::json& source, const nlohmann::json& target) {
  ojson o = ojson::object();
  o["id"] = j.id;
  o["cron_expression"] = j.cron_expression;
  o["frequency"] = j.frequency;
  o["source_config"] = ojson(source);
  o["target_config"] = ojson(target);
  o["folders"] = j.folders;
  o["filters"] = to_json(j.filters);
  o["format"] = j.format;
  o["output_path"] = j.output_path;
  o["target_label"] = j.target_label;
  o["is_export"] = j.is_export;
  o["last_run"] = opt(j.last_run);
  o["last_status"] = opt(j.last_status);
  return o;
}

// A member of another type counts as missing and does not throw. An empty text is still a text and
// is returned as such.
std::optional<std::string> text_member(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

ScheduledJob read_scheduled_job(const JsonReader& r, const JsonNode& node) {
  ScheduledJob j;
  r.read_struct(node, "ScheduledJob", kJobFields, kJobRequired, [&](std::size_t field, const JsonNode& v) {
    switch (field) {
      case 0: j.id = r.string(v); break;
      case 1: j.cron_expression = r.string(v); break;
      case 2: j.frequency = r.string(v); break;
      case 3: j.source_config = v.to_json(); break;
      case 4: j.target_config = v.to_json(); break;
      case 5: j.folders = r.string_list(v); break;
      case 6: j.filters = read_filter_settings(r, v); break;
      case 7: j.format = r.string(v); break;
      case 8: j.output_path = r.string(v); break;
      case 9: j.target_label = r.string(v); break;
      case 10: j.is_export = r.boolean(v); break;
      case 11: j.last_run = r.optional_string(&v); break;
      case 12: j.last_status = r.optional_string(&v); break;
      default: break;
    }
  });
  return j;
}

ScheduleConfig read_schedule_config(const JsonReader& r, const JsonNode& node) {
  static constexpr std::array<std::string_view, 1> kFields = {"jobs"};
  static constexpr std::array<bool, 1> kRequired = {true};
  ScheduleConfig c;
  r.read_struct(node, "ScheduleConfig", kFields, kRequired, [&](std::size_t, const JsonNode& v) {
    if (!v.is_array()) r.invalid_type(v, "a sequence");
    // Should the key be delivered more than once, the last list replaces the earlier one and is
    // not appended to it.
    c.jobs.clear();
    c.jobs.reserve(v.items.size());
    for (const auto& item : v.items) c.jobs.push_back(read_scheduled_job(r, item));
  });
  return c;
}

// Writes the records just as they are in config, so secrets must have been taken out before this
// is called.
std::string schedule_file_text(const ScheduleConfig& config) {
  ojson jobs = ojson::array();
  for (const auto& j : config.jobs) jobs.push_back(to_json(j));
  ojson o = ojson::object();
  o["jobs"] = std::move(jobs);
  return json_text_indented(o);
}

Result<ScheduleConfig> parse_schedule_file(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return doc.error();
  // A ReadError from any depth of the nested readers ends here, so the caller gets either the
  // whole list or an error, never part of a list.
  try {
    return read_schedule_config(JsonReader(ReadMode{true, true}), *doc);
  } catch (const ReadError& e) {
    return Error(e.what());
  }
}

ojson to_json(const ScheduledJob& job) { return job_json(job, job.source_config, job.target_config); }

ojson to_public_json(const ScheduledJob& job) {
  return job_json(job, without_secrets(job.source_config), without_secrets(job.target_config));
}

nlohmann::json without_secrets(const nlohmann::json& record) {
  if (!record.is_object()) return record;
  nlohmann::json copy = record;
  // Erasing a key that the record lacks does nothing, so no test is needed.
  for (auto key : kSecretKeys) copy.erase(std::string(key));
  return copy;
}

ImapClient client_from_record(const nlohmann::json& record) {
  ImapClient c;
  c.port = 993;
  c.use_ssl = true;
  // The port and SSL defaults are set above this return, so a record that is not an object yields
  // them too.
  if (!record.is_object()) return c;
  c.host = text_member(record, "server").value_or("");
  c.username = text_member(record, "user").value_or("");
  c.password = text_member(record, "pass").value_or("");
  // Parsed JSON integers count as unsigned when they are not negative, so -1, 993.0 and "993" all
  // leave the default. Larger values wrap: 70000 becomes 70000 - 65536 = 4464.
  if (auto it = record.find("port"); it != record.end() && it->is_number_unsigned())
    c.port = static_cast<std::uint16_t>(it->get<std::uint64_t>() & 0xFFFFu);
  if (auto it = record.find("useSsl"); it != record.end() && it->is_boolean()) c.use_ssl = it->get<bool>();
  // These four stay unset when missing, unlike host, username and password above, which become
  // empty texts.
  c.tenant_id = text_member(record, "tenantId");
  c.client_id = text_member(record, "clientId");
  c.client_secret = text_member(record, "clientSecret");
  c.refresh_token = text_member(record, "refreshToken");
  return c;
}

// An empty user text is returned as it is; the fallback serves only a record that is no object or
// has no text under "user".
std::string account_name(const ScheduledJob& job) {
  if (job.source_config.is_object())
    if (auto user = text_member(job.source_config, "user")) return *user;
  return "account";
}

}  // namespace vo
