#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

#include "app/commands/commands.h"
#include "app/dirs.h"
#include "app/job_checks.h"
#include "imap_service/providers/oauth.h"
#include "transfer/export_driver.h"
#include "transfer/migration.h"

namespace vo {
namespace {

// Where migration_history.json lives: the application configuration
// directory, else the working directory, else the bare file name.
std::filesystem::path history_dir(Platform& platform) {
  if (auto dir = platform.resolve_dir(DirKind::AppConfig); dir && !dir->empty()) return *dir;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

}  // namespace

Result<ojson> cmd_run_export(CommandContext& ctx, ExportArgs args, std::shared_ptr<MigrationManager> control,
                             std::shared_ptr<ProgressManager> progress) {
  if (auto checked = check_export_job(args.output_path, args.filters); !checked) return checked.error();
  control->start_job();
  ExportEnvironment env;
  env.events = &ctx.platform;
  env.executable_dir = executable_dir();
  env.resource_dir = ctx.platform.resolve_dir(DirKind::Resource);
  env.state_dir = history_dir(ctx.platform);
  env.spawn_task = [&runtime = ctx.runtime](std::function<void()> task) { runtime.spawn(std::move(task)); };
  ExportRequest request{std::move(args.source), std::move(args.folders), std::move(args.format),
                        std::move(args.output_path), std::move(args.filters)};
  auto exported = internal_run_export(env, std::move(request), std::move(control), std::move(progress));
  if (!exported) return Error(exported.error_text());
  return ojson(nullptr);
}

Result<ojson> cmd_run_migration(CommandContext& ctx, MigrationArgs args, std::shared_ptr<MigrationManager> control,
                                std::shared_ptr<ProgressManager> progress) {
  if (auto checked = check_migration_job(args.filters); !checked) return checked.error();
  control->start_job();
  progress->set_running(true);
  // The running flag goes down on every way out, an exception included.
  struct RunningFlag {
    ProgressManager& progress;
    ~RunningFlag() { progress.set_running(false); }
  } running{*progress};
  spdlog::info("Starting Migration from {} to {}. Folders selected: {}", args.source.username,
               args.target.username, args.folders.size());
  // Only the source's token is refreshed; a failure leaves the old one,
  // and the sign-in says whether it still works.
  if (args.source.refresh_token) (void)refresh_oauth2_token(args.source);

  StateManager history(history_dir(ctx.platform));
  MigrationEnvironment env;
  env.history = &history;
  env.progress = [&](std::uint32_t current, std::uint32_t total, const std::string& folder) {
    report_migration_progress(*progress, &ctx.platform, current, total, folder);
  };
  MigrationRequest request{std::move(args.folders), std::move(args.target_label), std::move(args.filters)};
  auto migrated = migrate_emails(args.source, args.target, request, *control, env);
  if (!migrated) return Error(migrated.error_text());
  return ojson(nullptr);
}

}  // namespace vo
