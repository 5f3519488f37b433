/*
 * Checks the command dispatcher from outside, by command name and JSON argument text, against a
 * headless platform. The fixture turns the callback's answer into one string, so tests can compare
 * text; some also look at what a command left in the shared state or in the platform's notes.
 * Exact error wording is part of what is tested, as are the order of window actions and which
 * commands run on the main thread.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/assembly.h"
#include "app/dispatcher.h"
#include "app/headless_platform.h"

namespace vo {
namespace {

// Google Test builds a new fixture for each test, so a migration stopped in one does not reach the
// next. Members are built top to bottom and destroyed in reverse: events exists before the
// platform callback that appends to it, and dispatcher, which is given the other three, goes
// first.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() { register_shared_state(state); }

  // Dispatches and waits for the answer: "ok {json}" or "err {text}".
  std::string call(const std::string& name, const std::string& args = "{}", const std::string& window = "main") {
    // The callback may run on another thread after dispatch_text has returned, so it shares
    // ownership of the promise. The get below blocks until an answer is set, so a command that
    // never answers hangs the test.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    dispatcher.dispatch_text(name, args, window, [promise](Result<ojson> r) {
      promise->set_value(r.ok() ? "ok " + json_text(r.value()) : "err " + r.error_text());
    });
    return answer.get();
  }

  std::vector<std::pair<std::string, std::string>> events;
  HeadlessPlatform platform{[this](const std::string& e, const ojson& p) { events.emplace_back(e, json_text(p)); }};
  AppState state;
  TaskRuntime runtime;
  Dispatcher dispatcher{platform, state, runtime};
};

// Object members without the surrounding braces, so that a case can put its own keys after them
// before closing the object.
constexpr const char* kAccount =
    R"("server":"imap.example.org","port":993,"user":"u","pass":"p","useSsl":true)";

TEST_F(DispatcherTest, ArgumentAndNameErrors) {
  const std::string filters =
      R"({"removeDuplicates":true,"excludeAttachments":false,"excludeEmptyFolders":false,"namingConvention":"Original",)"
      R"("isDateFilterEnabled":false,"searchFrom":"","searchTo":"","searchSubject":"","combineIntoSingleFile":false,)"
      R"("splitPstMbox":false,"splitSizeBytes":1,"maintainFolderTree":true,"deltaMigration":false})";
  struct Case {
    std::string name;
    std::string args;
    std::string answer;
  };
  // Command names match by case: exit_app works in another test, while Exit_App is not found. Port
  // 70000 lies above the u16 limit of 65535, offset -1 lies below the u32 minimum of 0, and the
  // text "993" is a type error, not converted to a number. In the run_export case filters holds
  // just removeDuplicates, so the answer names a field missing inside it.
  const Case cases[] = {
      {"Exit_App", "{}", "err Command Exit_App not found"},
      {"login_imap", R"({"server":"h","user":"u","pass":"p","useSsl":true})",
       "err invalid args `port` for command `login_imap`: command login_imap missing required key port"},
      {"login_imap", R"({"server":"h","port":70000,"user":"u","pass":"p","useSsl":true})",
       "err invalid args `port` for command `login_imap`: invalid value: integer `70000`, expected u16"},
      {"login_imap", R"({"server":"h","port":"993","user":"u","pass":"p","useSsl":true})",
       "err invalid args `port` for command `login_imap`: invalid type: string \"993\", expected u16"},
      {"fetch_emails", std::string("{") + kAccount + R"(,"folder":"INBOX","offset":-1,"limit":50})",
       "err invalid args `offset` for command `fetch_emails`: invalid value: integer `-1`, expected u32"},
      {"fetch_emails", std::string("{") + kAccount + R"(,"tenantId":5,"folder":"INBOX","offset":0,"limit":50})",
       "err invalid args `tenantId` for command `fetch_emails`: invalid type: integer `5`, expected a string"},
      {"exchange_oauth_token", R"({"provider":"gmail","code":"c","redirectUri":"r"})",
       "err invalid args `clientId` for command `exchange_oauth_token`: command exchange_oauth_token missing "
       "required key clientId"},
      {"run_export",
       R"({"sourceServer":"h","sourcePort":993,"sourceUser":"u","sourcePass":"p","sourceSsl":true,"folders":["INBOX"],)"
       R"("format":"eml","outputPath":"/tmp/x","filters":{"removeDuplicates":true}})",
       "err invalid args `filters` for command `run_export`: missing field `excludeAttachments`"},
      {"run_migration",
       R"({"sourceServer":"h","sourcePort":993,"sourceUser":"u","sourcePass":"p","sourceSsl":true,"folders":[],)"
       R"("targetLabel":"L","filters":)" + filters + "}",
       "err invalid args `targetServer` for command `run_migration`: command run_migration missing required key "
       "targetServer"},
      {"get_scheduled_jobs", "{}",
       "err state not registered for parameter `state` of command `get_scheduled_jobs`: the state was not "
       "registered with the application"},
      {"remove_scheduled_job", "{}",
       "err invalid args `id` for command `remove_scheduled_job`: command remove_scheduled_job missing required key "
       "id"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;
}

TEST_F(DispatcherTest, NullOptionalsActLikeAbsentKeys) {
  // Both reach the body, past the argument reading, and get its answer: a
  // server name with blanks, which the resolver refuses without asking
  // anyone, so nothing goes on the network.
  const std::string account = R"("server":"no such host","port":993,"user":"u","pass":"p","useSsl":true)";
  std::string absent = "{" + account + "}";
  std::string nulls = "{" + account + R"(,"tenantId":null,"clientId":null,"clientSecret":null})";
  const std::string answer = call("login_imap", absent);
  // Just the start is compared here, which leaves the rest of the message open. The second call
  // must then match the first answer in full, so null and absent keys cannot differ in effect.
  EXPECT_TRUE(answer.starts_with("err Failed to resolve address no such host:993")) << answer;
  EXPECT_EQ(call("login_imap", nulls), answer);
}

TEST_F(DispatcherTest, ProgressAndControlCommands) {
  EXPECT_EQ(call("get_current_progress"), R"(ok {"current":0,"total":0,"folder":"","is_running":false})");
  EXPECT_EQ(call("pause_migration"), "ok null");
  EXPECT_EQ(state.migration()->get(), MigrationControl::Paused);
  EXPECT_EQ(call("stop_migration"), "ok null");
  // Resuming after a stop still answers ok but must not revive the job: the state stays Stopped.
  // Each call waits for its answer, so the commands act in this order.
  EXPECT_EQ(call("resume_migration"), "ok null");
  EXPECT_EQ(state.migration()->get(), MigrationControl::Stopped);
}

TEST_F(DispatcherTest, UnregisteredProgressStateNamesItsParameter) {
  // A second dispatcher gets a state with nothing registered. The arguments below are complete, so
  // the missing state is what the answer reports.
  AppState empty;
  Dispatcher d(platform, empty, runtime);
  std::promise<std::string> p;
  d.dispatch_text("run_export",
                  R"({"sourceServer":"h","sourcePort":1,"sourceUser":"u","sourcePass":"p","sourceSsl":false,)"
                  R"("folders":[],"format":"eml","outputPath":"/o","filters":{"removeDuplicates":true,)"
                  R"("excludeAttachments":false,"excludeEmptyFolders":false,"namingConvention":"Original",)"
                  R"("isDateFilterEnabled":false,"searchFrom":"","searchTo":"","searchSubject":"",)"
                  R"("combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":1,)"
                  R"("maintainFolderTree":true,"deltaMigration":false}})",
                  "main", [&](Result<ojson> r) { p.set_value(r.ok() ? "ok" : r.error_text()); });
  EXPECT_EQ(p.get_future().get(),
            "state not registered for parameter `state` of command `run_export`: the state was not registered with "
            "the application");
  // With the migration manager registered, get_current_progress still fails, so it depends on a
  // state that is registered separately.
  empty.manage(std::make_shared<MigrationManager>());
  std::promise<std::string> q;
  d.dispatch_text("get_current_progress", "{}", "main",
                  [&](Result<ojson> r) { q.set_value(r.ok() ? "ok" : r.error_text()); });
  EXPECT_EQ(q.get_future().get(),
            "state not registered for parameter `state` of command `get_current_progress`: the state was not "
            "registered with the application");
}

TEST_F(DispatcherTest, ShellCommandsActOnTheirWindows) {
  EXPECT_EQ(call("minimize_to_tray", "{}", "main"), "ok null");
  EXPECT_EQ(call("has_tray"), "ok false");
  EXPECT_EQ(call("close_splashscreen", "{}", "splash"), "ok null");
  EXPECT_EQ(call("exit_app"), "ok null");
  auto notes = platform.notes();
  std::vector<std::string> expected = {"window hide main",
                                       "window show main",
                                       "window close-refused splash",
                                       "window hide splash",
                                       "open https://www.vantorel.com/orrivel.html/",
                                       "exit 0"};
  // The whole list is compared, so an additional, missing or reordered action fails the test. The
  // splash window is hidden after its close was refused.
  EXPECT_EQ(notes, expected);
  EXPECT_EQ(platform.exit_requested(), 0);
}

TEST_F(DispatcherTest, OpenLogFolderWithoutDirectoryOpensNothing) {
  // With an empty path as the log directory, the command still answers ok and the platform notes
  // no action.
  platform.set_dir(DirKind::AppLog, {});
  EXPECT_EQ(call("open_log_folder"), "ok null");
  EXPECT_TRUE(platform.notes().empty());
}

TEST_F(DispatcherTest, MainThreadCommandsAnswerInsideDispatch) {
  for (const char* name : {"exit_app", "pause_migration", "resume_migration", "minimize_to_tray", "has_tray",
                           "close_splashscreen", "open_log_folder", "get_current_progress"})
    EXPECT_TRUE(Dispatcher::runs_on_main_thread(name)) << name;
  EXPECT_FALSE(Dispatcher::runs_on_main_thread("stop_migration"));
  bool answered = false;
  dispatcher.dispatch_text("get_current_progress", "{}", "main", [&](Result<ojson>) { answered = true; });
  // The flag is read as soon as dispatch_text returns, without waiting, so it is true only if the
  // callback ran inside that call.
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace vo
