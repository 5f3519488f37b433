// The delta-run history: when a job last went through a folder, per account
// pair or output path. It lives in migration_history.json:
//
//   {
//     "history": {
//       "{sourceUser}:{targetUser}:{targetPath}": {
//         "INBOX": { "last_sync_date": "2026-03-05T14:07:09.123456Z", "last_uid": null }
//       }
//     }
//   }
//
// A StateManager caches nothing: every call reads the file anew and every
// update rewrites it whole. Several StateManagers (an interactive job and
// scheduled runs) may work on one file at the same time; updates hold the
// file's process-wide lock for the whole read-change-write and replace the
// file atomically (state_file.h). Any thread may call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/result.h"

namespace vo {

using SyncInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

struct FolderSyncState {
  SyncInstant last_sync_date{};
  std::optional<std::uint32_t> last_uid;  // kept when read, written null by updates

  bool operator==(const FolderSyncState&) const = default;
};

struct MigrationState {
  // sync key -> source folder name -> record
  std::map<std::string, std::map<std::string, FolderSyncState>> history;

  bool operator==(const MigrationState&) const = default;
};

inline constexpr const char* kHistoryFileName = "migration_history.json";

class StateManager {
 public:
  // `base_dir`: the application configuration directory (the caller falls
  // back to the working directory; an empty path means the file name alone).
  explicit StateManager(std::filesystem::path base_dir);

  std::filesystem::path file_path() const;

  // The whole history; empty when the file is missing or cannot be read or
  // parsed (silently).
  MigrationState load() const;
  // Writes the whole history. The error carries the file's system error.
  Result<void> save(const MigrationState& state) const;

  std::optional<SyncInstant> get_last_sync_date(const std::string& source_user, const std::string& target_user,
                                                const std::string& target_path, const std::string& folder) const;
  // Sets the folder's record to now (UTC) with no last UID. A file that
  // exists but cannot be read is first renamed aside (state_file.h); if that
  // fails, nothing is written and the error is returned.
  Result<void> update_sync_date(const std::string& source_user, const std::string& target_user,
                                const std::string& target_path, const std::string& folder) const;

  static std::string sync_key(const std::string& source_user, const std::string& target_user,
                              const std::string& target_path);

 private:
  std::filesystem::path base_dir_;
};

// The file's text for a history: two-space indented JSON, no final line end.
std::string history_text(const MigrationState& state);
// Parses the file's text; nullopt when it is not a valid history.
std::optional<MigrationState> parse_history(std::string_view text);

// RFC 3339 in UTC with "Z"; a fraction of 3, 6 or 9 digits only when needed.
std::string format_rfc3339(SyncInstant t);
// RFC 3339 with any offset, converted to UTC.
std::optional<SyncInstant> parse_rfc3339(std::string_view text);

}  // namespace vo
