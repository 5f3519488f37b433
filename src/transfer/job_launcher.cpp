/*
 * Takes one job through notices, check, token renewal and engine on the calling task. Both runs
 * put the steps from the check to the engine in a lambda called on the spot, so each of its
 * returns leads to the single end notice. Started lives inside that lambda: the running flag is
 * down again before the end notice goes out. A runner set in JobHost takes the place of the
 * built-in engine.
 */
#include "transfer/job_launcher.h"

#include <spdlog/spdlog.h>

#include "common/heap/heap_reuse.h"
#include "imap_service/providers/oauth.h"
#include "transfer/job_checks.h"
#include "transfer/migration.h"
#include "transfer/state_manager.h"

namespace vo {
namespace {

// The start and end notices of an announced run; silent otherwise.
class Notices {
 public:
  // `kind` as the titles write it ("Export"), `noun` as the start notice does ("export").
  Notices(const JobHost& host, const LaunchOptions& options, std::string kind, std::string noun)
      : host_(host), options_(options), kind_(std::move(kind)), noun_(std::move(noun)) {}

  void started() const {
    notify("Scheduled Task Started", "Background " + noun_ + " for " + options_.account + " has begun.");
  }

  // The page's event needs no notifier: an announced failure reaches it whenever events is set,
  // while the desktop notice also needs options_.notifier.
  void ended(const Result<void>& outcome, const std::string& success_body) const {
    if (!options_.announce) return;
    if (outcome) {
      notify("Scheduled " + kind_ + " Completed", success_body);
      return;
    }
    if (host_.events != nullptr)
      host_.events->emit(kExportErrorEvent, ojson("Scheduled " + kind_ + " Failed: " + outcome.error_text()));
    notify("Scheduled " + kind_ + " Failed", "Account: " + options_.account + "\nError: " + outcome.error_text());
  }

 private:
  void notify(const std::string& title, const std::string& body) const {
    if (options_.announce && options_.notifier) options_.notifier->notify(title, body);
  }

  // References, not copies: a Notices must not outlive the launcher or the options of the run that
  // made it.
  const JobHost& host_;
  const LaunchOptions& options_;
  std::string kind_;
  std::string noun_;
};

// From the job's start to the engine's end: the control set to Running, the
// running flag up, and down again on every way out, with the memory the
// job's messages held handed back.
class Started {
 public:
  explicit Started(const JobHost& host) : progress_(*host.progress) {
    host.control->start_job();
    progress_.set_running(true);
  }
  // Runs when the engine returns, fails or throws, so the flag cannot stay up after the job.
  ~Started() {
    progress_.set_running(false);
    hand_back_freed_memory();
  }
  // A copy would lower the flag when it is destroyed, while the job still runs.
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

 private:
  ProgressManager& progress_;
};

// A failed refresh is not looked at: the sign-in then reports whether the
// stored token still works.
void refresh(const JobHost& host, ImapClient& account) {
  // Without a refresh token there is nothing to renew, and the account signs in with the password
  // it holds.
  if (!account.refresh_token) return;
  if (host.runners.refresh_token)
    (void)host.runners.refresh_token(account);
  else
    (void)refresh_oauth2_token(account);
}

Result<void> export_with_driver(const JobHost& host, ExportJobRequest job) {
  spdlog::info("Starting Export process for {} folders to format: {}. Output path: {}", job.folders.size(),
               job.format, job.output_path);
  ExportEnvironment env;
  env.events = host.events;
  env.executable_dir = host.executable_dir;
  env.resource_dir = host.resource_dir;
  env.state_dir = job.state_dir;
  env.spawn_task = host.spawn_task;
  // Moves the fields out of job, so the log line that reads them has to come before this.
  ExportRequest request{std::move(job.source), std::move(job.folders), std::move(job.format),
                        std::move(job.output_path), std::move(job.filters)};
  return internal_run_export(env, std::move(request), host.control, host.progress);
}

Result<void> migrate(const JobHost& host, const MigrationJobRequest& job) {
  spdlog::info("Starting Migration from {} to {}. Folders selected: {}", job.source.username, job.target.username,
               job.folders.size());
  // The engine gets only a pointer to this local, which holds because migrate_emails blocks until
  // the migration has ended.
  StateManager history(job.state_dir);
  MigrationEnvironment env;
  env.history = &history;
  env.progress = [&host](std::uint32_t current, std::uint32_t total, const std::string& folder) {
    report_migration_progress(*host.progress, host.events, current, total, folder);
  };
  MigrationRequest request{job.folders, job.target_label, job.filters};
  return migrate_emails(job.source, job.target, request, *host.control, env);
}

}  // namespace

Result<void> JobLauncher::run_export(ExportJobRequest job, const LaunchOptions& options) const {
  const Notices notices(host_, options, "Export", "export");
  notices.started();
  auto outcome = [&]() -> Result<void> {
    if (auto checked = check_export_job(job.output_path, job.filters); !checked) return checked;
    Started started(host_);
    // Changes job.source in place, so it must come before job is moved into the runner or the
    // driver.
    refresh(host_, job.source);
    if (host_.runners.run_export) return host_.runners.run_export(std::move(job));
    return export_with_driver(host_, std::move(job));
  }();
  // Takes the account from options, since job may have been moved from by now.
  notices.ended(outcome, "Backup for " + options.account + " finished successfully.");
  return outcome;
}

Result<void> JobLauncher::run_migration(std::optional<MigrationJobRequest> job, const LaunchOptions& options) const {
  const Notices notices(host_, options, "Migration", "migration");
  notices.started();
  if (!job) {
    // Only the control is set here: no Started is made, so the running flag stays as it was.
    host_.control->start_job();
    return Error("The migration has no target account");
  }
  auto outcome = [&]() -> Result<void> {
    if (auto checked = check_migration_job(job->filters); !checked) return checked;
    Started started(host_);
    refresh(host_, job->source);
    if (options.refresh_target) refresh(host_, job->target);
    if (host_.runners.run_migration) return host_.runners.run_migration(std::move(*job));
    return migrate(host_, *job);
  }();
  notices.ended(outcome, "Migration for " + options.account + " finished successfully.");
  return outcome;
}

}  // namespace vo
