// Pause, resume and stop of a running export: the real source side against
// Dovecot, the scripted converter recording what reached it, and a relay
// that watches the IMAP traffic.
#include <gtest/gtest.h>

#include <future>

#include "export_fixtures.h"
#include "support/imap_relay.h"
#include "support/dovecot.h"
#include "transfer/imap_export.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

bool body_fetch(const std::string& line) { return line.find("BODY.PEEK[]") != std::string::npos; }

class ExportControl : public ::testing::Test {
 protected:
  ExportControl() : proxy(server.plain_port()), rig("{}") {
    server.create_mailbox("Work");
    for (int i = 0; i < 60; ++i) server.append("Work", "Subject: m" + std::to_string(i) + "\r\n\r\nbody\r\n");
    rig.request.account = server.account();
    rig.request.account.port = proxy.port();
    rig.request.folders = {"Work"};
    // The job is paused as the first fetch goes out, before any message
    // has been handled.
    proxy.on_command([this](const std::string& line) {
      if (line.find("UID FETCH") != std::string::npos && !paused_.exchange(true)) rig.control->pause();
    });
  }

  // Waits (bounded) until the export is parked in its pause.
  void wait_paused() {
    for (int i = 0; i < 3000 && !paused_; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(paused_) << "the export never fetched";
    std::this_thread::sleep_for(700ms);  // longer than one pause step
  }

  Dovecot server;
  ImapRelay proxy;
  DriverRig rig;
  std::atomic<bool> paused_{false};
};

TEST_F(ExportControl, PauseHoldsTrafficUntilResume) {
  auto run = std::async(std::launch::async, [this] { return rig.run(); });
  wait_paused();
  auto commands = proxy.commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), body_fetch), 0);
  EXPECT_EQ(count_of(rig.converter.received(), "\"convert\""), 0u);
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(rig.progress->snapshot().is_running);

  rig.control->resume();
  auto result = run.get();
  EXPECT_TRUE(result.answer.ok()) << result.answer.error_text();
  EXPECT_EQ(count_of(rig.converter.received(), "\"convert\""), 60u);
  EXPECT_EQ(rig.progress->snapshot(), (ProgressState{60, 60, "Work", false}));
}

TEST_F(ExportControl, StopWhilePausedEndsInSuccessWithTheDoneLine) {
  auto run = std::async(std::launch::async, [this] { return rig.run(); });
  wait_paused();
  rig.control->stop();
  auto result = run.get();
  EXPECT_TRUE(result.answer.ok()) << result.answer.error_text();
  EXPECT_FALSE(result.progress.is_running);
  std::string received = rig.converter.received();
  EXPECT_EQ(count_of(received, "\"convert\""), 0u);
  EXPECT_EQ(received.substr(received.size() - kDoneLine.size()), kDoneLine);
  auto commands = proxy.commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), body_fetch), 0) << "no message fetched after the stop";
  // A stopped export records no sync date for the folder it was in.
  EXPECT_TRUE(StateManager(rig.state.path()).load().history.empty());
}

// The fetching side runs ahead of the sending side. When sending fails
// while the job is paused, the export ends with that error at once instead
// of waiting for a resume that may never come.
TEST(ExportSourceSide, ASendFailureDuringAPauseEndsTheExport) {
  Dovecot server;
  server.create_mailbox("Work");
  for (int i = 0; i < 60; ++i) server.append("Work", "Subject: m" + std::to_string(i) + "\r\n\r\nbody\r\n");
  MigrationManager control;
  FilterSettings options;
  std::atomic<int> delivered{0};
  ItemSink failing = [&](std::uint32_t, std::uint32_t, const std::string&, std::optional<std::string>) -> Result<void> {
    ++delivered;
    control.pause();
    return Error("the converter went away");
  };
  auto run = std::async(std::launch::async, [&] {
    return export_emails(server.account(), {"Work"}, options, control, nullptr, failing);
  });
  if (run.wait_for(20s) != std::future_status::ready) {
    control.stop();  // lets a stuck export end before the test does
    FAIL() << "the export waited for a resume";
  }
  auto result = run.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), "the converter went away");
  EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace vo::test
