/*
 * Looks a command up by name in a constant table, reads its arguments and shared state, and calls
 * the matching cmd_ body. dispatch_text parses the JSON text and passes it to dispatch, which runs
 * the command on the calling thread or in a runtime task, as the table's flag says. Both ways go
 * through run_body, where exceptions become error texts, so the small adapter functions can read
 * one value after another without checking for errors.
 */
#include "app/dispatcher.h"

#include <array>
#include <exception>
#include <memory>

#include "app/args.h"
#include "app/commands/commands.h"

namespace vo {
namespace {

// A type of its own lets run_body tell a missing shared object from other failures and answer its
// text without a prefix.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws instead of returning null, so an adapter never goes on without its state. `parameter`
// serves only the error text. The returned pointer shares ownership and keeps the object alive
// while the command uses it.
template <typename T>
std::shared_ptr<T> need(std::shared_ptr<T> state, const char* parameter, const std::string& command) {
  if (!state) throw StateError(state_not_registered(parameter, command));
  return state;
}

using Body = Result<ojson> (*)(CommandContext&, const ArgReader&);

// One table row: `main_thread` picks the path in dispatch, and `body` is a plain function pointer,
// which lets the whole table be constexpr.
struct Command {
  std::string_view name;
  bool main_thread;
  Body body;
};

Result<ojson> login_imap(CommandContext& c, const ArgReader& a) { return cmd_login_imap(c, a.connection()); }

Result<ojson> fetch_emails(CommandContext& c, const ArgReader& a) {
  // Each argument is read in a statement of its own because C++ leaves the order open inside a
  // call's argument list. This way the first bad argument in this order is the one reported.
  auto account = a.connection();
  auto folder = a.text("folder");
  auto offset = a.u32("offset");
  auto limit = a.u32("limit");
  return cmd_fetch_emails(c, std::move(account), folder, offset, limit);
}

Result<ojson> fetch_email_details(CommandContext& c, const ArgReader& a) {
  auto account = a.connection();
  auto folder = a.text("folder");
  auto uid = a.text("uid");
  return cmd_fetch_email_details(c, std::move(account), folder, uid);
}

Result<ojson> get_attachment_preview(CommandContext& c, const ArgReader& a) {
  auto account = a.connection();
  auto folder = a.text("folder");
  auto uid = a.text("uid");
  auto filename = a.text("filename");
  return cmd_get_attachment_preview(c, std::move(account), folder, uid, filename);
}

Result<ojson> download_attachment(CommandContext& c, const ArgReader& a) {
  auto account = a.connection();
  auto folder = a.text("folder");
  auto uid = a.text("uid");
  auto filename = a.text("filename");
  return cmd_download_attachment(c, std::move(account), folder, uid, filename);
}

Result<ojson> run_export(CommandContext& c, const ArgReader& a) {
  ExportArgs args;
  args.source = a.account("source");
  args.folders = a.text_list("folders");
  args.format = a.text("format");
  args.output_path = a.text("outputPath");
  args.filters = a.filters("filters");
  // State is asked for after the arguments, so a bad argument is reported before an unregistered
  // state.
  auto control = need(c.state.migration(), "state", c.command);
  auto progress = need(c.state.progress(), "progressManager", c.command);
  return cmd_run_export(c, std::move(args), std::move(control), std::move(progress));
}

Result<ojson> run_migration(CommandContext& c, const ArgReader& a) {
  MigrationArgs args;
  args.source = a.account("source");
  args.target = a.account("target");
  args.folders = a.text_list("folders");
  args.target_label = a.text("targetLabel");
  args.filters = a.filters("filters");
  auto control = need(c.state.migration(), "state", c.command);
  auto progress = need(c.state.progress(), "progressManager", c.command);
  return cmd_run_migration(c, std::move(args), std::move(control), std::move(progress));
}

Result<ojson> pause_migration(CommandContext& c, const ArgReader&) {
  // The temporary shared_ptr lives until the full expression ends, so the object outlasts the body
  // that borrows it by reference.
  return cmd_pause_migration(*need(c.state.migration(), "state", c.command));
}
Result<ojson> resume_migration(CommandContext& c, const ArgReader&) {
  return cmd_resume_migration(*need(c.state.migration(), "state", c.command));
}
Result<ojson> stop_migration(CommandContext& c, const ArgReader&) {
  return cmd_stop_migration(*need(c.state.migration(), "state", c.command));
}
Result<ojson> get_current_progress(CommandContext& c, const ArgReader&) {
  // Here the error text calls the progress object "state"; in run_export that name stands for the
  // job control.
  return cmd_get_current_progress(*need(c.state.progress(), "state", c.command));
}

Result<ojson> exchange_oauth_token(CommandContext& c, const ArgReader& a) {
  OAuthExchangeArgs args;
  args.provider = a.text("provider");
  args.code = a.text("code");
  args.client_id = a.text("clientId");
  args.client_secret = a.optional_text("clientSecret");
  args.redirect_uri = a.text("redirectUri");
  args.tenant_id = a.optional_text("tenantId");
  args.code_verifier = a.optional_text("codeVerifier");
  return cmd_exchange_oauth_token(c, std::move(args));
}

Result<ojson> detect_thunderbird_path(CommandContext& c, const ArgReader&) { return cmd_detect_thunderbird_path(c); }

Result<ojson> get_scheduled_jobs(CommandContext& c, const ArgReader&) {
  return cmd_get_scheduled_jobs(c, need(c.state.scheduling(), "state", c.command));
}
Result<ojson> add_scheduled_job(CommandContext& c, const ArgReader& a) {
  const JsonNode& node = a.required("job");
  ScheduledJob job;
  try {
    job = read_scheduled_job(JsonReader(), node);
  } catch (const ReadError& e) {
    // A malformed job is reported through the argument reader under the name "job", so it is
    // answered like other bad arguments.
    a.fail("job", e.what());
  }
  return cmd_add_scheduled_job(c, std::move(job), need(c.state.scheduling(), "state", c.command));
}
Result<ojson> remove_scheduled_job(CommandContext& c, const ArgReader& a) {
  auto id = a.text("id");
  return cmd_remove_scheduled_job(c, id, need(c.state.scheduling(), "state", c.command));
}

Result<ojson> open_log_folder(CommandContext& c, const ArgReader&) { return cmd_open_log_folder(c); }
Result<ojson> exit_app(CommandContext& c, const ArgReader&) { return cmd_exit_app(c); }
Result<ojson> minimize_to_tray(CommandContext& c, const ArgReader&) { return cmd_minimize_to_tray(c); }
Result<ojson> close_splashscreen(CommandContext& c, const ArgReader&) { return cmd_close_splashscreen(c); }
Result<ojson> has_tray(CommandContext& c, const ArgReader&) { return cmd_has_tray(c); }

// Keep the size equal to the number of rows. Too many rows do not compile, but too few compile and
// leave a row with an empty name and a null body, which find_command("") would return.
constexpr std::array<Command, 21> kCommands = {{
    {"login_imap", false, login_imap},
    {"fetch_emails", false, fetch_emails},
    {"fetch_email_details", false, fetch_email_details},
    {"get_attachment_preview", false, get_attachment_preview},
    {"download_attachment", false, download_attachment},
    {"run_export", false, run_export},
    {"run_migration", false, run_migration},
    {"pause_migration", true, pause_migration},
    {"resume_migration", true, resume_migration},
    {"stop_migration", false, stop_migration},
    {"get_current_progress", true, get_current_progress},
    {"exchange_oauth_token", false, exchange_oauth_token},
    {"detect_thunderbird_path", false, detect_thunderbird_path},
    {"get_scheduled_jobs", false, get_scheduled_jobs},
    {"add_scheduled_job", false, add_scheduled_job},
    {"remove_scheduled_job", false, remove_scheduled_job},
    {"open_log_folder", true, open_log_folder},
    {"exit_app", true, exit_app},
    {"minimize_to_tray", true, minimize_to_tray},
    {"close_splashscreen", true, close_splashscreen},
    {"has_tray", true, has_tray},
}};

// Compares exactly, case included. The pointer leads into the constant table, so it stays valid
// for a task that runs later.
const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Runs one body, turning the errors of the argument and state reads into
// the answer. Exceptions stop here.
Result<ojson> run_body(const Command& command, CommandContext& ctx, const JsonNode& args) {
  try {
    ArgReader reader(ctx.command, args);
    return command.body(ctx, reader);
  } catch (const ArgError& e) {
    return Error(e.what());
  } catch (const StateError& e) {
    // StateError is a std::exception too, so this handler has to stand above the general one;
    // otherwise the text would begin with "pause_migration failed: ".
    return Error(e.what());
  } catch (const std::exception& e) {
    return Error(ctx.command + " failed: " + e.what());
  }
}

}  // namespace

std::string state_not_registered(const std::string& parameter, const std::string& command) {
  return "state not registered for parameter `" + parameter + "` of command `" + command +
         "`: the state was not registered with the application";
}

bool Dispatcher::is_command(std::string_view name) { return find_command(name) != nullptr; }

// An unknown name gives false, the same as a command that runs as a task.
bool Dispatcher::runs_on_main_thread(std::string_view name) {
  const Command* c = find_command(name);
  return c != nullptr && c->main_thread;
}

void Dispatcher::dispatch(const std::string& command, JsonNode args, const std::string& window, Reply reply) {
  const Command* c = find_command(command);
  // An unknown name is answered at once on the caller's thread, and no task is started.
  if (c == nullptr) {
    reply(Error("Command " + command + " not found"));
    return;
  }
  if (c->main_thread) {
    CommandContext ctx{platform_, state_, runtime_, command, window};
    // `reply` is called outside run_body's try block, so an exception it throws is not turned into
    // an answer.
    reply(run_body(*c, ctx, args));
    return;
  }
  // The task can outlive this call, so the closure holds the name, window, arguments and reply by
  // value. Through `this` it still uses the platform, state and runtime, so the dispatcher and
  // those three must outlive its tasks.
  runtime_.spawn([this, c, command, window, args = std::move(args), reply = std::move(reply)]() {
    CommandContext ctx{platform_, state_, runtime_, command, window};
    reply(run_body(*c, ctx, args));
  });
}

void Dispatcher::dispatch_text(const std::string& command, std::string_view args_json, const std::string& window,
                               Reply reply) {
  // Tested before parsing, so an unknown command with unreadable arguments is answered as unknown.
  if (!is_command(command)) {
    reply(Error("Command " + command + " not found"));
    return;
  }
  // An empty text counts as an object without members, so a command such as has_tray can be sent
  // with no arguments.
  auto doc = parse_json_document(args_json.empty() ? std::string_view("{}") : args_json);
  if (!doc) {
    reply(Error("invalid args for command `" + command + "`: " + doc.error_text()));
    return;
  }
  dispatch(command, std::move(doc).value(), window, std::move(reply));
}

}  // namespace vo
