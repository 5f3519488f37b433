// The delta-run history: when a job last went through a folder, per account
// pair or output path, and how far it got. It lives in
// migration_history.json:
//
//   {
//     "history": {
//       "{sourceUser}:{targetUser}:{targetPath}": {
//         "INBOX": { "last_sync_date": "2026-03-05T14:07:09.123456Z", "last_uid": null,
//                    "uid_validity": 1712345678, "highest_uid": 4711, "done_above": [4713, 4720] }
//       }
//     }
//   }
//
// `uid_validity` and `highest_uid` (written only when known) say that every
// message of the folder up to that UID was handled while the folder had
// that UIDVALIDITY (RFC 3501 2.3.1.1), so a delta run can go on with the
// higher UIDs. `done_above` (written only when not empty, and only beside
// those two) lists higher UIDs that were handled although one before them
// was not, so that the next delta run leaves them out instead of copying
// them again. A record whose messages were handled but whose folder was
// never finished carries the date 1970-01-01T00:00:00Z (kNeverFinished).
//
// One StateManager serves one job: it reads the file once, at the first
// lookup or update, and keeps the history in memory. Each update changes
// that copy and rewrites the file whole, holding the file's process-wide
// lock and replacing it atomically (state_file.h). When another job has
// rewritten the file since this one last read or wrote it, the update reads
// it again first, so no job overwrites another's records. Any thread may
// call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vo {

using SyncInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

// The date of a record whose folder was never finished.
inline constexpr SyncInstant kNeverFinished{};

struct FolderSyncState {
  SyncInstant last_sync_date{};
  std::optional<std::uint32_t> last_uid;  // kept when read, written null by updates
  // Both present or both absent; a record read with only one, or with a
  // value that is no 32-bit number, has neither.
  std::optional<std::uint32_t> uid_validity;
  std::optional<std::uint32_t> highest_uid;
  // Ascending, each above `highest_uid`; empty without a resume point.
  std::vector<std::uint32_t> done_above{};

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

  ~StateManager();
  StateManager(const StateManager&) = delete;
  StateManager& operator=(const StateManager&) = delete;

  std::filesystem::path file_path() const;

  // The whole history as the file holds it now (read anew, not the job's
  // copy); empty when the file is missing or cannot be read or parsed
  // (silently).
  MigrationState load() const;
  // Writes the whole history. The error carries the file's system error.
  Result<void> save(const MigrationState& state) const;

  // Lookups in the job's copy.
  std::optional<SyncInstant> get_last_sync_date(const std::string& source_user, const std::string& target_user,
                                                const std::string& target_path, const std::string& folder) const;
  std::optional<FolderSyncState> folder_state(const std::string& sync_key, const std::string& folder) const;

  // Sets the folder's record to now (UTC) with no last UID.
  Result<void> update_sync_date(const std::string& source_user, const std::string& target_user,
                                const std::string& target_path, const std::string& folder) const;

  // Applies `change` to the job's copy and rewrites the file. A file that
  // exists but cannot be read is first renamed aside (state_file.h); if that
  // fails, nothing is written and the error is returned.
  using Change = std::function<void(MigrationState&)>;
  Result<void> update(const Change& change) const;

  static std::string sync_key(const std::string& source_user, const std::string& target_user,
                              const std::string& target_path);

 private:
  struct Copy;
  void read_once() const;

  std::filesystem::path base_dir_;
  std::unique_ptr<Copy> copy_;
};

// The file's text for a history: two-space indented JSON, no final line end.
std::string history_text(const MigrationState& state);
// The same text in pieces of about a megabyte, each handed to `sink`
// (false: stop).
void write_history(const MigrationState& state, const std::function<bool(std::string_view)>& sink);
// Parses the file's text; nullopt when it is not a valid history.
std::optional<MigrationState> parse_history(std::string_view text);
std::optional<MigrationState> parse_history(std::istream& in);

// RFC 3339 in UTC with "Z"; a fraction of 3, 6 or 9 digits only when needed.
std::string format_rfc3339(SyncInstant t);
// RFC 3339 with any offset, converted to UTC.
std::optional<SyncInstant> parse_rfc3339(std::string_view text);

}  // namespace vo
