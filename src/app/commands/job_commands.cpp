#include "app/commands/commands.h"

namespace vo {

Result<ojson> cmd_run_export(CommandContext& ctx, ExportArgs, std::shared_ptr<MigrationManager>,
                             std::shared_ptr<ProgressManager>) {
  return not_available(ctx.command);
}

Result<ojson> cmd_run_migration(CommandContext& ctx, MigrationArgs, std::shared_ptr<MigrationManager>,
                                std::shared_ptr<ProgressManager>) {
  return not_available(ctx.command);
}

}  // namespace vo
