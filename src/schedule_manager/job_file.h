// schedules.json and the secrets of its jobs.
//
// The file holds the jobs without their secrets: `pass`, `clientSecret` and
// `refreshToken` of each connection record go into the credential store
// (one item per job id, record and key) when the list is saved, and come
// back into the records when it is loaded. A secret that the file holds in
// clear (written by hand or by an older build) is used as read and moves
// into the store at the next save.
//
// Files: written whole to a temporary file of mode 0600 that replaces the
// old one by rename; every read-change-write (edit) holds the file's
// process-wide lock, so a command and a scheduled run recording its outcome
// never undo each other's change. A file that exists but cannot be read
// is renamed aside ("schedules.json.unreadable-...") before an edit writes
// a new one.
//
// Store items go only with their job: a save deletes the items of the jobs
// that the file held before it and that the new list drops or holds with
// fewer secrets (a removal, or a replacement by id). Items of jobs that the
// file does not hold (a file set aside, deleted or edited by hand) are
// never deleted, so that putting the file back brings its jobs back whole.
//
// All calls block on file and store I/O; any thread may call.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "common/result.h"
#include "schedule_manager/credential_store.h"
#include "schedule_manager/scheduled_job.h"

namespace vo {

class JobFile {
 public:
  JobFile(std::filesystem::path dir, std::shared_ptr<CredentialStore> store);

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path() const { return dir_ / kScheduleFileName; }

  // The stored list with its secrets. Never fails: a missing or unreadable
  // file reads as an empty list, silently; when the store cannot be used
  // the records come without the secrets it holds. Creates the directory.
  ScheduleConfig load() const;
  // The same without asking the store: records hold only what the file
  // holds (for answers that leave the secrets out anyway).
  ScheduleConfig load_without_secrets() const;

  // Writes the whole list: its secrets into the store, the rest into the
  // file, then deletes the store items of the jobs the file held before
  // that no job of the list holds any more.
  // Fails, before writing anything, when the list holds a secret and the
  // store cannot be used; a write failure carries the system's text.
  Result<void> save(const ScheduleConfig& config) const;

  // One read-change-write under the file's lock. `change` edits the loaded
  // list and answers whether to write it. Store items are only deleted when
  // the load could read both the file and the store, so secrets never go
  // because they could not be read at that moment.
  Result<void> edit(const std::function<bool(ScheduleConfig&)>& change) const;

  // Puts the job's secrets from the store into the records that lack them
  // (a job fires with the secrets of the moment, also when the store was
  // locked when the job was registered). A store error leaves the job as it
  // is.
  void resolve_secrets(ScheduledJob& job) const;

 private:
  struct Loaded {
    ScheduleConfig config;
    std::set<std::string> stored_ids;  // the job ids the file holds
    bool unreadable = false;           // the file exists but could not be read or parsed
    bool secrets_known = false;        // the store could be read
  };
  Loaded load_unlocked(bool with_secrets = true) const;
  // `tidy_ids`: the jobs whose store items not in `config` are deleted.
  Result<void> save_unlocked(const ScheduleConfig& config, const std::set<std::string>& tidy_ids) const;

  std::filesystem::path dir_;
  std::shared_ptr<CredentialStore> store_;
};

}  // namespace vo
