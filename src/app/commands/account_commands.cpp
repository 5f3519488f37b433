#include "app/commands/commands.h"

namespace vo {

Result<ojson> cmd_login_imap(CommandContext& ctx, ImapClient) { return not_available(ctx.command); }
Result<ojson> cmd_fetch_emails(CommandContext& ctx, ImapClient, const std::string&, std::uint32_t, std::uint32_t) {
  return not_available(ctx.command);
}
Result<ojson> cmd_fetch_email_details(CommandContext& ctx, ImapClient, const std::string&, const std::string&) {
  return not_available(ctx.command);
}
Result<ojson> cmd_get_attachment_preview(CommandContext& ctx, ImapClient, const std::string&, const std::string&,
                                         const std::string&) {
  return not_available(ctx.command);
}
Result<ojson> cmd_download_attachment(CommandContext& ctx, ImapClient, const std::string&, const std::string&,
                                      const std::string&) {
  return not_available(ctx.command);
}

}  // namespace vo
