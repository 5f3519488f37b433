// ScheduleManager: the stored jobs (schedules.json, job_file.h) and the one
// cron scheduler of the process, kept in step.
//
// Every stored job is registered with the scheduler by its cron expression;
// at each firing the job closure hands one run (scheduled_run.h) to the
// host's spawn function, with its own copy of the job and the secrets of
// that moment. Two rules keep firings sane:
//  - A job has at most one registration per id once the page adds it again:
//    add_job replaces the registration of that id instead of adding a
//    second one beside it.
//  - A firing that comes while a run of the same job id is still going is
//    skipped, with a log line; runs of different jobs overlap freely.
//
// Threads: all members block (file, credential store, the timer thread's
// hand-over) and may be called from any task. add_job and remove_job are
// serialised with each other; registrations and the scheduler swap of
// sync_scheduler are serialised by the scheduler's mutex.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/result.h"
#include "schedule_manager/credential_store.h"
#include "schedule_manager/cron_scheduler.h"
#include "schedule_manager/job_file.h"
#include "schedule_manager/scheduled_job.h"
#include "schedule_manager/scheduled_run.h"

namespace vo {

inline constexpr const char* kScheduleFailedLine = "Failed to schedule job {}: {}";

// "The schedule '{expression}' is not a valid cron expression."
std::string invalid_schedule_text(const std::string& expression);

class ScheduleManager {
 public:
  // Picks the configuration directory (`config_dir` when given and not
  // empty, else the working directory, else the empty path: the bare file
  // name) and starts a cron scheduler. Fails with the scheduler's error
  // ("CantInit").
  static Result<std::shared_ptr<ScheduleManager>> create(ScheduleHost host,
                                                         std::optional<std::filesystem::path> config_dir,
                                                         std::shared_ptr<CredentialStore> store);

  ScheduleManager(const ScheduleManager&) = delete;
  ScheduleManager& operator=(const ScheduleManager&) = delete;
  ~ScheduleManager();

  const std::filesystem::path& config_dir() const { return file_->dir(); }

  // The stored list with its secrets; never fails (job_file.h).
  ScheduleConfig load_config() const;
  // The stored list as the page sees it: every job without the secret keys
  // of its records, in file order (the store is not asked).
  ojson public_jobs() const;
  Result<void> save_config(const ScheduleConfig& config) const;

  // Registers every stored job in file order; a job that cannot be
  // registered is reported on standard error as "Failed to schedule job
  // {id}: {error}" and skipped.
  void init_all_jobs();

  // Registers one job (a copy). "ParseSchedule" for an expression that does
  // not parse, else the scheduler's error ("CantAdd").
  Result<void> schedule_job(const ScheduledJob& job);

  // Stores the job (replacing every stored job of its id, the new one going
  // to the end), then registers it in place of any registration of that id.
  // An expression that does not parse is refused first, with
  // invalid_schedule_text, and nothing changes. A save error leaves the
  // registrations alone; a registration error comes after the job was
  // stored and the old registrations were removed.
  Result<void> add_job(const ScheduledJob& job);

  // Deletes every stored job of this id (an unknown id still rewrites the
  // file), then rebuilds the scheduler from the file.
  Result<void> remove_job(const std::string& id);

  // Shuts the scheduler down, starts a new one and registers every stored
  // job again (failures silently skipped). If the new scheduler cannot be
  // started, nothing fires until the next start of the application.
  Result<void> sync_scheduler();

  // Sets `last_run` and `last_status` of the first stored job with this id
  // and saves the list (a failed save is logged and otherwise ignored).
  // False when no job has this id.
  bool record_outcome(const std::string& id, const std::string& last_run, const std::string& last_status);

  // No job fires any more (process end); runs under way go on.
  void shutdown();

  // Registrations in the current scheduler (for tests and diagnostics).
  std::size_t registration_count() const;

 private:
  // The ids of the jobs whose run is under way.
  class RunningJobs {
   public:
    bool try_begin(const std::string& id);
    void end(const std::string& id);

   private:
    std::mutex mutex_;
    std::set<std::string> ids_;
  };

  ScheduleManager(ScheduleHost host, std::shared_ptr<JobFile> file, std::shared_ptr<CronScheduler> scheduler);
  Result<void> register_job(const ScheduledJob& job, bool replace);
  Result<void> sync_scheduler_unlocked();
  CronScheduler::Callback job_closure(const ScheduledJob& job) const;

  ScheduleHost host_;
  std::shared_ptr<JobFile> file_;
  std::shared_ptr<RunningJobs> running_;
  std::mutex edit_mutex_;  // one add_job / remove_job / sync_scheduler at a time
  mutable std::mutex scheduler_mutex_;
  std::shared_ptr<CronScheduler> scheduler_;
  std::multimap<std::string, CronScheduler::RegistrationId> registrations_;  // job id -> registration
};

}  // namespace vo
