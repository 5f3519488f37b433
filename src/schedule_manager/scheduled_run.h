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
#include "transfer/job_launcher.h"

namespace vo {

class ScheduleManager;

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
  // Starts, runs and ends the job; null: no job can run in this build.
  std::shared_ptr<const JobLauncher> launcher;
  SchedulerClock clock;  // firing times and `last_run`; unset: the system clock
  // The configuration directory, which also holds the delta-run history;
  // set by ScheduleManager::create.
  std::filesystem::path config_dir;
};

inline constexpr const char* kRunningJobLine = "Running scheduled job: {}";

// Runs one job to its end on the calling task: writes "Running scheduled
// job: {id}" to standard output, has the launcher run the export or the
// migration as a scheduled run (both tokens renewed, the start and the end
// announced), then records `last_run` and `last_status` through the
// registered SchedulingManager and emits "schedules-updated". A job removed
// meanwhile, or no registered manager, records nothing and emits nothing.
void run_scheduled_job(const ScheduleHost& host, ScheduledJob job);

// Local "%Y-%m-%d %H:%M:%S" of a moment.
std::string local_time_text(std::chrono::system_clock::time_point t);

}  // namespace vo
