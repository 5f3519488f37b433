// The bodies of the page's commands, one family per file. The dispatcher
// (dispatcher.cpp) reads the arguments and the shared state and calls these;
// a body answers a JSON value or one error text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/platform.h"
#include "app/runtime.h"
#include "common/json_doc.h"
#include "common/json_text.h"
#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"
#include "schedule_manager/scheduled_job.h"

namespace vo {

struct CommandContext {
  Platform& platform;
  AppState& state;
  TaskRuntime& runtime;
  std::string command;
  std::string window;  // label of the calling window
};

// The answer of a body that a later part of the system provides.
Error not_available(const std::string& what);

// Account browsing (account_commands.cpp).
Result<ojson> cmd_login_imap(CommandContext& ctx, ImapClient account);
Result<ojson> cmd_fetch_emails(CommandContext& ctx, ImapClient account, const std::string& folder,
                               std::uint32_t offset, std::uint32_t limit);
Result<ojson> cmd_fetch_email_details(CommandContext& ctx, ImapClient account, const std::string& folder,
                                      const std::string& uid);
Result<ojson> cmd_get_attachment_preview(CommandContext& ctx, ImapClient account, const std::string& folder,
                                         const std::string& uid, const std::string& filename);
Result<ojson> cmd_download_attachment(CommandContext& ctx, ImapClient account, const std::string& folder,
                                      const std::string& uid, const std::string& filename);

// Export and migration (job_commands.cpp).
struct ExportArgs {
  ImapClient source;
  std::vector<std::string> folders;
  std::string format;
  std::string output_path;
  FilterSettings filters;
};
struct MigrationArgs {
  ImapClient source;
  ImapClient target;
  std::vector<std::string> folders;
  std::string target_label;
  FilterSettings filters;
};
Result<ojson> cmd_run_export(CommandContext& ctx, ExportArgs args, std::shared_ptr<MigrationManager> control,
                             std::shared_ptr<ProgressManager> progress);
Result<ojson> cmd_run_migration(CommandContext& ctx, MigrationArgs args, std::shared_ptr<MigrationManager> control,
                                std::shared_ptr<ProgressManager> progress);

// Shared progress and job control (progress_commands.cpp).
Result<ojson> cmd_pause_migration(MigrationManager& control);
Result<ojson> cmd_resume_migration(MigrationManager& control);
Result<ojson> cmd_stop_migration(MigrationManager& control);
Result<ojson> cmd_get_current_progress(const ProgressManager& progress);

// OAuth code exchange (oauth_commands.cpp).
struct OAuthExchangeArgs {
  std::string provider;
  std::string code;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string redirect_uri;
  std::optional<std::string> tenant_id;
  std::optional<std::string> code_verifier;
};
Result<ojson> cmd_exchange_oauth_token(CommandContext& ctx, OAuthExchangeArgs args);

// Thunderbird profile detection (thunderbird_commands.cpp).
Result<ojson> cmd_detect_thunderbird_path(CommandContext& ctx);

// Stored jobs (schedule_commands.cpp). The dispatcher reads `job` with the
// stored-job reader (read_scheduled_job), so its errors are argument errors.
Result<ojson> cmd_get_scheduled_jobs(CommandContext& ctx, std::shared_ptr<ScheduleManager> manager);
Result<ojson> cmd_add_scheduled_job(CommandContext& ctx, ScheduledJob job, std::shared_ptr<ScheduleManager> manager);
Result<ojson> cmd_remove_scheduled_job(CommandContext& ctx, const std::string& id,
                                       std::shared_ptr<ScheduleManager> manager);

// The shell's own commands (shell_commands.cpp).
Result<ojson> cmd_open_log_folder(CommandContext& ctx);
Result<ojson> cmd_exit_app(CommandContext& ctx);
Result<ojson> cmd_minimize_to_tray(CommandContext& ctx);
Result<ojson> cmd_has_tray(CommandContext& ctx);
Result<ojson> cmd_close_splashscreen(CommandContext& ctx);

}  // namespace vo
