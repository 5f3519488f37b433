// Pause, resume and stop of a running export: the real source side against
// Dovecot, the scripted converter recording what reached it, and a relay
// that watches the IMAP traffic.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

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
  ExportControl() : rig("{}"), proxy(server.plain_port()) {
    server.create_mailbox("Work");
    for (int i = 0; i < 60; ++i) server.append("Work", "Subject: m" + std::to_string(i) + "\r\n\r\nbody\r\n");
    rig.request.account = server.account();
    rig.request.account.port = proxy.port();
    rig.request.folders = {"Work"};
    // The job is paused as the first fetch goes out, before any message
    // has been handled. Any body fetch while the job is not running is
    // counted.
    proxy.on_command([this](const std::string& line) {
      if (line.find("UID FETCH") != std::string::npos && !paused_.exchange(true)) {
        rig.control->pause();
        std::lock_guard lock(mutex_);
        paused_tag_ = line.substr(0, line.find(' ') + 1);
      }
      if (body_fetch(line) && rig.control->get() != MigrationControl::Running) ++fetched_while_held_;
    });
    proxy.rewrite_server_lines([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      if (!paused_tag_.empty() && line.rfind(paused_tag_, 0) == 0) {
        answered_ = true;
        answered_cv_.notify_all();
      }
      return line;
    });
  }

  // Waits (bounded) until the fetch that was out when the pause came has
  // been answered: from there on the export would go on to the messages'
  // bodies if it did not hold.
  void wait_paused() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(answered_cv_.wait_for(lock, 30s, [&] { return answered_; })) << "the export never fetched";
  }

  // What the relay's hooks use (with `rig`), made before the relay and gone
  // after it.
  std::atomic<bool> paused_{false};
  std::atomic<int> fetched_while_held_{0};
  std::mutex mutex_;
  std::condition_variable answered_cv_;
  std::string paused_tag_;
  bool answered_ = false;

  Dovecot server;
  DriverRig rig;
  ImapRelay proxy;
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
  EXPECT_EQ(fetched_while_held_, 0);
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
  EXPECT_EQ(fetched_while_held_, 0);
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
