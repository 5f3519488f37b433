#include <filesystem>
#include <system_error>

#include "app/commands/commands.h"
#include "app/dirs.h"
#include "transfer/export_driver.h"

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

Result<ojson> cmd_run_migration(CommandContext& ctx, MigrationArgs, std::shared_ptr<MigrationManager>,
                                std::shared_ptr<ProgressManager>) {
  return not_available(ctx.command);
}

}  // namespace vo
