#include "app/commands/commands.h"

namespace vo {

Result<ojson> cmd_get_scheduled_jobs(CommandContext& ctx, std::shared_ptr<ScheduleManager>) {
  return not_available(ctx.command);
}
Result<ojson> cmd_add_scheduled_job(CommandContext& ctx, const JsonNode&, std::shared_ptr<ScheduleManager>) {
  return not_available(ctx.command);
}
Result<ojson> cmd_remove_scheduled_job(CommandContext& ctx, const std::string&, std::shared_ptr<ScheduleManager>) {
  return not_available(ctx.command);
}

}  // namespace vo
