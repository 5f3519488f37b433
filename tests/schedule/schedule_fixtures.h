// Helpers of the scheduler tests: a fixed local time zone, instants written
// with their offset, a job record of the page's shape, a file's bytes.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "schedule_manager/scheduled_job.h"

namespace vo::test {

// Sets TZ for the test's lifetime (the process is single-threaded while a
// zone is switched).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// "2026-03-29 03:00:00 +0200" -> the instant.
inline std::chrono::sys_seconds instant(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S %z", &tm);
  if (end == nullptr || *end != '\0') throw std::invalid_argument("bad instant " + text);
  long offset = tm.tm_gmtoff;
  return std::chrono::sys_seconds(std::chrono::seconds(::timegm(&tm) - offset));
}

// The instant as local time with its offset, "2026-03-29 03:00:00 +0200".
inline std::string local_text(std::chrono::sys_seconds t) {
  std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
  return buf;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline constexpr const char* kFiltersJson =
    R"({"removeDuplicates":true,"excludeAttachments":false,"excludeEmptyFolders":true,"namingConvention":"Original",)"
    R"("isDateFilterEnabled":false,"dateFrom":null,"dateTo":null,"searchFrom":"","searchTo":"","searchSubject":"",)"
    R"("combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":0,"maintainFolderTree":true,)"
    R"("deltaMigration":false,"sourceUser":null,"targetUser":null,"targetPath":null})";

// A job as the page sends it (no last_run / last_status).
inline std::string job_json(const std::string& id, const std::string& cron, const std::string& source_config,
                            const std::string& target_config = "null", bool is_export = true) {
  return std::string(R"({"id":")") + id + R"(","cron_expression":")" + cron +
         R"(","frequency":"Custom","source_config":)" + source_config + R"(,"target_config":)" + target_config +
         R"(,"folders":["INBOX"],"filters":)" + kFiltersJson +
         R"(,"format":"eml","output_path":"/tmp/out","target_label":"Backup","is_export":)" +
         (is_export ? "true" : "false") + "}";
}

inline ScheduledJob parse_job(const std::string& text) {
  auto doc = parse_json_document(text);
  if (!doc) throw std::invalid_argument(doc.error_text());
  return read_scheduled_job(JsonReader(), *doc);
}

}  // namespace vo::test
