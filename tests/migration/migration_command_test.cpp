// run_migration: the command body in-process (shared state, events, the
// history's place) and the whole road through vantorel-cmd over TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_state.h"
#include "app/commands/commands.h"
#include "app/headless_platform.h"
#include "app/runtime.h"
#include "support/dovecot.h"
#include "support/process.h"
#include "transfer/state_manager.h"

namespace vo {
namespace {

using test::Dovecot;
using test::DovecotOptions;
using test::TempDir;
using namespace std::chrono_literals;

// Subject and body both carry the number, so no two messages of a test share their bytes. There is
// no Message-ID or Date header.
std::string message(int n) {
  return "From: a@example.org\r\nSubject: message " + std::to_string(n) + "\r\n\r\nbody " + std::to_string(n) +
         "\r\n";
}

// Source and target are two users of one Dovecot, so a single server object can be both filled and
// inspected. A test that signs in through JSON has to spell these same passwords.
DovecotOptions two_users() {
  DovecotOptions o;
  o.users = {{"src", "src-pw", std::nullopt}, {"dst", "dst-pw", std::nullopt}};
  return o;
}

// With the folder tree kept, label "Moved" and folder "INBOX" give "Moved/INBOX", the mailbox the
// tests read back. The two user names in the filters are also the ones the history is looked up
// by.
MigrationArgs args_for(const Dovecot& server) {
  MigrationArgs args;
  args.source = server.account("src");
  args.target = server.account("dst");
  args.folders = {"INBOX"};
  args.target_label = "Moved";
  args.filters.maintain_folder_tree = true;
  args.filters.source_user = "src";
  args.filters.target_user = "dst";
  return args;
}

// Holds everything the command borrows for a run. `control` and `progress` are shared pointers, so
// a test can stop the job or read its state while another thread is inside `run`. The platform's
// callback captures `this`, so the rig has to stay where it was built.
struct CommandRig {
  std::shared_ptr<MigrationManager> control = std::make_shared<MigrationManager>();
  std::shared_ptr<ProgressManager> progress = std::make_shared<ProgressManager>();
  std::atomic<int> progress_events{0};
  HeadlessPlatform platform{[this](const std::string& event, const ojson&) {
    // The order of the conditions matters: the increment comes before `pause_at_first`, so
    // progress events are counted in tests that never pause as well. The pause is requested once,
    // when the count reaches 1.
    if (event == kProgressEvent && ++progress_events == 1 && pause_at_first) control->pause();
  }};
  AppState state;
  TaskRuntime runtime;
  TempDir config;
  bool pause_at_first = false;

  CommandRig() { platform.set_dir(DirKind::AppConfig, config.path()); }

  // Blocks until the command has answered, so a test that wants to act during the job must call it
  // from a thread of its own.
  Result<ojson> run(MigrationArgs args) {
    CommandContext ctx{platform, state, runtime, "run_migration", "main"};
    return cmd_run_migration(ctx, std::move(args), control, progress);
  }
};

TEST(MigrationCommand, StopWhilePausedAnswersNullAndClearsTheRunningFlag) {
  Dovecot server(two_users());
  // More than one batch of the target's MULTIAPPEND, so some are left.
  constexpr int kMessages = 70;
  for (int i = 0; i < kMessages; ++i) server.append("INBOX", message(i), {}, "", "src");
  CommandRig rig;
  rig.pause_at_first = true;

  // Starts as an error, so an answer that was never assigned cannot pass for success. The task
  // writes it and the test reads it only after the join, which is why it needs no lock.
  Result<ojson> answer = Error("not answered");
  std::thread task([&] { answer = rig.run(args_for(server)); });
  // Paused at the first event: the job reports what the target already
  // holds (a whole batch), then holds.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waits until events and stored messages agree: after the first event the target may already
  // hold more than one message, and the events still have to catch up. At the deadline the loop
  // just ends and the checks below decide.
  while (std::chrono::steady_clock::now() < deadline &&
         (rig.progress_events == 0 ||
          server.messages("Moved/INBOX", "dst").size() != static_cast<std::size_t>(rig.progress_events)))
    std::this_thread::sleep_for(10ms);
  const ProgressState during = rig.progress->snapshot();
  const int events_while_paused = rig.progress_events;
  EXPECT_TRUE(during.is_running);
  EXPECT_EQ(during.current, static_cast<std::uint32_t>(events_while_paused));
  EXPECT_EQ(during.total, static_cast<std::uint32_t>(kMessages));
  // Some messages must be left over, or the stop would have nothing to prevent and the final
  // counts would prove nothing.
  EXPECT_LT(events_while_paused, kMessages);
  // The stop has to precede the join, since the paused job would otherwise keep its thread
  // waiting.
  rig.control->stop();
  task.join();

  ASSERT_TRUE(answer.ok()) << answer.error_text();
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE(rig.progress->snapshot().is_running);
  EXPECT_EQ(rig.progress_events, events_while_paused);
  EXPECT_EQ(server.messages("Moved/INBOX", "dst").size(), static_cast<std::size_t>(events_while_paused));
}

TEST(MigrationCommand, AStoppedEarlierJobDoesNotStopTheNextAndHistoryGoesToTheConfigDir) {
  Dovecot server(two_users());
  for (int i = 0; i < 3; ++i) server.append("INBOX", message(i), {}, "", "src");
  CommandRig rig;
  // Leaves a stop request standing before the job begins; the run must discard it, or fewer than
  // three messages would arrive.
  rig.control->stop();

  auto answer = rig.run(args_for(server));
  ASSERT_TRUE(answer.ok()) << answer.error_text();
  EXPECT_EQ(server.messages("Moved/INBOX", "dst").size(), 3u);
  EXPECT_EQ(rig.progress_events, 3);
  EXPECT_EQ(rig.progress->snapshot(), (ProgressState{3, 3, "INBOX", false}));
  // A fresh StateManager knows only the directory, so the date it finds must have been left there
  // by the run.
  EXPECT_TRUE(StateManager(rig.config.path()).get_last_sync_date("src", "dst", "", "INBOX").has_value());
}

TEST(MigrationCommand, AFailedSignInAnswersItsTextAndClearsTheRunningFlag) {
  Dovecot server(two_users());
  server.append("INBOX", message(1), {}, "", "src");
  CommandRig rig;
  auto args = args_for(server);
  args.source.password = "wrong";
  auto answer = rig.run(std::move(args));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error_text().starts_with("Login failed: ")) << answer.error_text();
  EXPECT_FALSE(rig.progress->snapshot().is_running);
}

// Values go in unescaped, so they must not contain quotes or backslashes. The prefix "source"
// yields keys such as "sourceServer" and "sourcePort".
std::string account_json(const std::string& prefix, const Dovecot& server, const std::string& user,
                         const std::string& password) {
  return "\"" + prefix + "Server\":\"localhost\",\"" + prefix + "Port\":" + std::to_string(server.tls_port()) +
         ",\"" + prefix + "User\":\"" + user + "\",\"" + prefix + "Pass\":\"" + password + "\",\"" + prefix +
         "Ssl\":true";
}

// A date bound that is no date is refused before anything is copied,
// rather than dropped (which would copy the whole folder).
TEST(MigrationCommand, ADateThatDoesNotExistIsRefusedBeforeTheCopy) {
  Dovecot server(two_users());
  server.append("INBOX", message(1), {}, "", "src");
  CommandRig rig;
  MigrationArgs args = args_for(server);
  args.filters.is_date_filter_enabled = true;
  args.filters.date_from = "2025-01-15";
  // Month 13 does not exist, while the lower bound is valid, so the error has to name dateTo.
  args.filters.date_to = "2025-13-01";
  auto r = rig.run(std::move(args));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "The date '2025-13-01' (dateTo) is not a valid date; dates are written YYYY-MM-DD.");
  EXPECT_EQ(rig.progress_events.load(), 0);
  EXPECT_FALSE(rig.progress->snapshot().is_running);
  // Looks through whatever mailboxes the target has instead of expecting "Moved/INBOX" to exist;
  // an empty mailbox would be accepted.
  for (const auto& box : server.mailboxes("dst")) EXPECT_TRUE(server.messages(box, "dst").empty()) << box;
}

TEST(MigrationCommand, RunnerCopiesOverTlsAndReportsEveryMessage) {
  Dovecot server(two_users());
  // A second folder shows that the empty "folders" list in the request selects every folder: the
  // log counts 0 selected, yet 2 processed.
  server.create_mailbox("Sent", "src");
  server.append("INBOX", message(1), {"\\Seen"}, "", "src");
  server.append("Sent", message(2), {}, "", "src");
  TempDir home;

  const std::string filters = test::migration_filters_json(false, "src", "dst");
  const std::string line = "run_migration {" + account_json("source", server, "src", "src-pw") + "," +
                           account_json("target", server, "dst", "dst-pw") +
                           R"(,"folders":[],"targetLabel":"Copy","filters":)" + filters + "}\n";
  auto r = test::run_process({test::bin_path("vantorel-cmd")}, line,
                             {{"VANTOREL_EXTRA_CA_FILE", Dovecot::ca_file()},
                              {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                              {"XDG_STATE_HOME", (home.path() / "state").string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "ok null\n") << r.err;
  EXPECT_NE(r.err.find("event migration-progress {\"current\":1,\"total\":2,"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("event migration-progress {\"current\":2,\"total\":2,"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Starting Migration from src to dst. Folders selected: 0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Migration completed. Processed 2 out of 2 total messages from 2 folders."),
            std::string::npos)
      << r.err;
  // Must be fatal on a mismatch, because the next line indexes the first message.
  ASSERT_EQ(server.messages("Copy/INBOX", "dst").size(), 1u);
  EXPECT_EQ(server.messages("Copy/INBOX", "dst")[0].flags, std::vector<std::string>{"\\Seen"});
  EXPECT_EQ(server.messages("Copy/Sent", "dst").size(), 1u);
}

}  // namespace
}  // namespace vo
