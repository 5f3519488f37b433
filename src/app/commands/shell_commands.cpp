#include "app/commands/commands.h"

#include "app/settings.h"

namespace vo {

Error not_available(const std::string& what) { return Error(what + " is not available in this build"); }

Result<ojson> cmd_open_log_folder(CommandContext& ctx) {
  auto dir = ctx.platform.resolve_dir(DirKind::AppLog);
  if (!dir) return ojson(nullptr);
  auto started = ctx.platform.start_program(kSystemOpener, {dir->string()});
  if (!started) return started.error();
  return ojson(nullptr);
}

Result<ojson> cmd_exit_app(CommandContext& ctx) {
  // The trailing "/" tells the product page that the app was left through
  // the page rather than the tray.
  (void)ctx.platform.open_url(product_page_url() + "/");
  ctx.platform.exit_app(0);
  return ojson(nullptr);
}

Result<ojson> cmd_minimize_to_tray(CommandContext& ctx) {
  (void)ctx.platform.hide_window(ctx.window);
  return ojson(nullptr);
}

// The exit dialog offers the tray only when there is one.
Result<ojson> cmd_has_tray(CommandContext& ctx) { return ojson(ctx.platform.has_tray()); }

Result<ojson> cmd_close_splashscreen(CommandContext& ctx) {
  if (ctx.platform.has_window("main")) (void)ctx.platform.show_window("main", false);
  (void)ctx.platform.request_close(ctx.window);
  return ojson(nullptr);
}

}  // namespace vo
