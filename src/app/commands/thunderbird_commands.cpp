#include "app/commands/commands.h"

namespace vo {

Result<ojson> cmd_detect_thunderbird_path(CommandContext& ctx) { return not_available(ctx.command); }

}  // namespace vo
