#include "app/commands/commands.h"

namespace vo {

Result<ojson> cmd_exchange_oauth_token(CommandContext& ctx, OAuthExchangeArgs) { return not_available(ctx.command); }

}  // namespace vo
