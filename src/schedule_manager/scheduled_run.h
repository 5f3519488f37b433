// One firing of a stored job: an export or a migration with the job's
// accounts, folders and options, without the page. The user hears of it
// through desktop notifications, the page through "export-error" and
// "schedules-updated", and the job file records the run's end time and
// outcome.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"
#include "schedule_manager/cron_scheduler.h"
#include "schedule_manager/scheduled_job.h"

namespace vo {

class ScheduleManager;

// Desktop notifications (title and body only). The desktop shell shows
// them; a notification that cannot be shown is dropped. Called from task
// threads.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

struct ExportJobRequest {
  std::filesystem::path state_dir;  // where migration_history.json lives
  ImapClient source;
  std::vector<std::string> folders;
  std::string format;
  std::string output_path;
  FilterSettings filters;
};

struct MigrationJobRequest {
  std::filesystem::path state_dir;  // where migration_history.json lives
  ImapClient source;
  ImapClient target;
  std::vector<std::string> folders;
  std::string target_label;
  FilterSettings filters;
};

// The engines a run drives, lent by the application. Each blocks the
// calling task until its job has ended and answers success or the error's
// text. run_migration reports progress itself; the run clears the running
// flag after it.
struct JobRunners {
  // Renews an account's access token (the password) from its refresh
  // token; the outcome is not looked at. Unset: no refresh.
  std::function<Result<void>(ImapClient&)> refresh_token;
  std::function<Result<void>(ExportJobRequest)> run_export;
  std::function<Result<void>(MigrationJobRequest)> run_migration;
};

// What the application lends the scheduler and each of its runs. Copied
// into every registration; everything it points to must live as long as
// the process may fire jobs.
struct ScheduleHost {
  // Runs one firing as a task of its own (TaskRuntime::spawn in the app).
  std::function<void(std::function<void()>)> spawn;
  // The shared SchedulingManager, or null while it is not registered.
  std::function<std::shared_ptr<ScheduleManager>()> registered;
  EventSink* events = nullptr;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<MigrationManager> control;
  std::shared_ptr<ProgressManager> progress;
  JobRunners runners;
  SchedulerClock clock;  // firing times and `last_run`; unset: the system clock
  // The configuration directory, which also holds the delta-run history;
  // set by ScheduleManager::create.
  std::filesystem::path config_dir;
};

inline constexpr const char* kRunningJobLine = "Running scheduled job: {}";

// Runs one job to its end on the calling task: writes "Running scheduled
// job: {id}" to standard output, notifies, refreshes the tokens, sets the
// job control to Running, runs the export or the migration, notifies and
// reports a failure, then records `last_run` and `last_status` through the
// registered SchedulingManager and emits "schedules-updated". A job removed
// meanwhile, or no registered manager, records nothing and emits nothing.
void run_scheduled_job(const ScheduleHost& host, ScheduledJob job);

// Local "%Y-%m-%d %H:%M:%S" of a moment.
std::string local_time_text(std::chrono::system_clock::time_point t);

}  // namespace vo
