/*
 * Turns the page's export and migration arguments into job requests and runs them through a
 * launcher built for that one call. Both bodies hand the shared control and progress objects to
 * the launcher, move the arguments into the request and wait for the result. Success is answered
 * as JSON null, a failure as the job's error text.
 */
#include "app/commands/commands.h"
#include "app/job_host.h"

namespace vo {

// A page's run: the source's token renewed (the page has just signed the
// target in), no notices: the answer tells how it ended.
Result<ojson> cmd_run_export(CommandContext& ctx, ExportArgs args, std::shared_ptr<MigrationManager> control,
                             std::shared_ptr<ProgressManager> progress) {
  const JobLauncher launcher = app_job_launcher(ctx.platform, ctx.runtime, std::move(control), std::move(progress));
  // The braces fill the request by position, history folder first, so the order here has to follow
  // the request type.
  auto exported = launcher.run_export({history_dir(ctx.platform), std::move(args.source), std::move(args.folders),
                                       std::move(args.format), std::move(args.output_path), std::move(args.filters)},
                                      LaunchOptions{});
  if (!exported) return Error(exported.error_text());
  return ojson(nullptr);
}

Result<ojson> cmd_run_migration(CommandContext& ctx, MigrationArgs args, std::shared_ptr<MigrationManager> control,
                                std::shared_ptr<ProgressManager> progress) {
  const JobLauncher launcher = app_job_launcher(ctx.platform, ctx.runtime, std::move(control), std::move(progress));
  auto migrated = launcher.run_migration(
      MigrationJobRequest{history_dir(ctx.platform), std::move(args.source), std::move(args.target),
                          std::move(args.folders), std::move(args.target_label), std::move(args.filters)},
      LaunchOptions{});
  if (!migrated) return Error(migrated.error_text());
  return ojson(nullptr);
}

}  // namespace vo
