// A stop while a job is still connecting: a server that accepts and never
// greets (a plain connection to a TLS port does that) must not hold the
// job for the greeting's whole time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/fake_imap.h"
#include "transfer/imap_export.h"
#include "transfer/migration.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

TEST(StopWhileConnecting, EndsTheExportAndTheMigrationAsAStopDoes) {
  const std::vector<std::pair<std::string, std::function<Result<void>(const ImapClient&, MigrationManager&)>>> jobs = {
      {"export",
       [](const ImapClient& source, MigrationManager& control) {
         ItemSink deliver = [](std::uint32_t, std::uint32_t, const std::string&, std::optional<std::string>) {
           return success();
         };
         return export_emails(source, {"INBOX"}, FilterSettings{}, control, nullptr, deliver);
       }},
      {"migration",
       [](const ImapClient& source, MigrationManager& control) {
         ImapClient target = source;
         return migrate_emails(source, target, MigrationRequest{{"INBOX"}, "Copied", {}}, control, {});
       }},
  };
  for (const auto& [name, run] : jobs) {
    SCOPED_TRACE(name);
    FakeImap silent({});
    MigrationManager control;
    const auto started = std::chrono::steady_clock::now();
    auto job = std::async(std::launch::async, [&, &run = run] { return run(silent.account(), control); });
    std::this_thread::sleep_for(300ms);
    control.stop();
    ASSERT_EQ(job.wait_for(10s), std::future_status::ready) << "the job waited for the greeting";
    Result<void> result = job.get();
    EXPECT_TRUE(result.ok()) << result.error_text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(silent.connected());
    EXPECT_EQ(silent.problems(), std::vector<std::string>{});  // the job closed its connection
  }
}

}  // namespace
}  // namespace vo::test
