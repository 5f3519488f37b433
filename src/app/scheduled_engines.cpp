// The engines behind a scheduled run: the same export driver and migration
// as the page's run_export and run_migration, fed from the stored job.
#include "app/dirs.h"
#include "app/job_checks.h"
#include "app/scheduler_startup.h"
#include "imap_service/providers/oauth.h"
#include "transfer/export_driver.h"
#include "transfer/migration.h"
#include "transfer/state_manager.h"

namespace vo {
namespace {

// Keeps only the outcome: the token itself is dropped, and the caller learns of success or the
// error.
Result<void> refresh_token(ImapClient& account) {
  auto token = refresh_oauth2_token(account);
  if (!token) return token.error();
  return success();
}

}  // namespace

// The lambdas hold their captured arguments by reference and run later, when a job fires, so those
// must outlive every copy of the returned runners.
JobRunners scheduled_job_runners(Platform& platform, AppState& state, TaskRuntime& runtime) {
  JobRunners runners;
  runners.refresh_token = refresh_token;
  runners.run_export = [&platform, &state, &runtime](ExportJobRequest job) -> Result<void> {
    // The check comes before the moves below, which take the path and filters out of the job.
    if (auto checked = check_export_job(job.output_path, job.filters); !checked) return checked;
    ExportEnvironment env;
    env.events = &platform;
    env.executable_dir = executable_dir();
    env.resource_dir = platform.resolve_dir(DirKind::Resource);
    env.state_dir = job.state_dir;
    env.spawn_task = [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); };
    ExportRequest request{std::move(job.source), std::move(job.folders), std::move(job.format),
                          std::move(job.output_path), std::move(job.filters)};
    // The shared migration and progress states are fetched when the job runs, not when the runners
    // are built.
    return internal_run_export(env, std::move(request), state.migration(), state.progress());
  };
  runners.run_migration = [&platform, &state](MigrationJobRequest job) -> Result<void> {
    if (auto checked = check_migration_job(job.filters); !checked) return checked;
    // env only points to this local object, so env must not be used after the lambda returns.
    StateManager history(job.state_dir);
    auto progress = state.progress();
    MigrationEnvironment env;
    env.history = &history;
    // The callback carries its own copy of the progress handle but refers to the platform.
    env.progress = [&platform, progress](std::uint32_t current, std::uint32_t total, const std::string& folder) {
      report_migration_progress(*progress, &platform, current, total, folder);
    };
    MigrationRequest request{std::move(job.folders), std::move(job.target_label), std::move(job.filters)};
    return migrate_emails(job.source, job.target, request, *state.migration(), env);
  };
  return runners;
}

}  // namespace vo
