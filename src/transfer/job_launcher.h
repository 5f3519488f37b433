// One job from its start to its end, the same for the page's run_export and
// run_migration and for a stored job the scheduler fires:
//
//   1. a scheduled run tells the desktop it has begun;
//   2. the job is checked (job_checks.h); a refused job changes nothing;
//   3. the job control is set to Running and the progress record's running
//      flag goes up (down again on every way out, an exception included);
//   4. the tokens are renewed from their refresh tokens (a failure keeps
//      the stored one: the sign-in then says whether it still works);
//   5. the engine runs with the delta-run history of `state_dir`;
//   6. a scheduled run tells the desktop, and the page ("export-error") of a
//      failure, how it ended.
//
// What differs between the two kinds of run is a LaunchOptions value:
//
//                     page run              scheduled run
//   refresh_target    no (just signed in)   yes
//   announce          no (the answer says)  yes: notices, "export-error"
//
// Threads: both runs block the calling task until the job has ended; one
// launcher may serve several tasks at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"
#include "transfer/export_driver.h"

namespace vo {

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

// The engines a launched job drives; each blocks until its job has ended
// and answers success or the error's text. Unset members are the real
// ones: refresh_oauth2_token, the export driver, the IMAP-to-IMAP
// migration. Tests stand in for them.
struct JobRunners {
  // Renews an account's access token (the password) from its refresh token.
  std::function<Result<void>(ImapClient&)> refresh_token;
  std::function<Result<void>(ExportJobRequest)> run_export;
  std::function<Result<void>(MigrationJobRequest)> run_migration;
};

// What the application lends every job. Everything it points to must live
// as long as jobs may run (the process); `events` also outlives the
// export's relay task.
struct JobHost {
  EventSink* events = nullptr;
  std::shared_ptr<MigrationManager> control;
  std::shared_ptr<ProgressManager> progress;
  std::optional<std::filesystem::path> executable_dir;  // where the converter is looked for first
  std::optional<std::filesystem::path> resource_dir;    // then here
  TaskSpawner spawn_task;
  JobRunners runners;
};

struct LaunchOptions {
  // Renew the target's token as well as the source's.
  bool refresh_target = false;
  // Tell of the start and the end: desktop notices through `notifier` (when
  // set), and a failure to the page as "export-error".
  bool announce = false;
  std::shared_ptr<Notifier> notifier;
  std::string account;  // the account the notices name
};

class JobLauncher {
 public:
  explicit JobLauncher(JobHost host) : host_(std::move(host)) {}

  Result<void> run_export(ExportJobRequest job, const LaunchOptions& options) const;
  // nullopt: a stored migration that has no target account. It starts, and
  // fails without an end notice: only its recorded outcome shows it.
  Result<void> run_migration(std::optional<MigrationJobRequest> job, const LaunchOptions& options) const;

 private:
  JobHost host_;
};

}  // namespace vo
