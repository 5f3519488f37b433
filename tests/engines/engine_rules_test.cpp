// The export and migration engines over in-memory stores: how they obey a
// stop and a pause, which folders they may pass over, and what a refused
// APPEND leaves behind. No server: every failure is scripted at the step
// where it happens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_store.h"
#include "transfer/imap_export.h"
#include "transfer/migration.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i)
    out.push_back("Subject: m" + std::to_string(i) + "\r\nMessage-ID: <m" + std::to_string(i) + "@x>\r\n\r\nbody " +
                  std::to_string(i) + "\r\n");
  return out;
}

ImapClient account_named(const std::string& user) {
  ImapClient a;
  a.host = "mail.example.org";
  a.username = user;
  a.password = "secret";
  a.port = 993;
  a.use_ssl = true;
  return a;
}

// One export over the source account, its delivered items in order.
struct ExportRun {
  std::shared_ptr<MemoryAccount> source = MemoryAccount::make();
  MigrationManager control;
  std::vector<std::string> delivered;  // "folder: first line"
  std::function<void(std::size_t count)> after_item;

  Result<void> run(const std::vector<std::string>& folders) {
    const ItemSink sink = [&](std::uint32_t, std::uint32_t, const ItemFolder& folder,
                              std::optional<std::string> item) -> Result<void> {
      if (item) delivered.push_back(folder.name + ": " + item->substr(0, item->find("\r\n")));
      if (after_item) after_item(delivered.size());
      return success();
    };
    return export_emails_from(MemoryAccount::opener({{"alice", source}}), account_named("alice"), folders, {},
                              control, nullptr, sink);
  }
};

// One migration from the source account into the target account.
struct MigrationRun {
  std::shared_ptr<MemoryAccount> source = MemoryAccount::make();
  std::shared_ptr<MemoryAccount> target = MemoryAccount::make();
  MigrationManager control;
  MigrationEnvironment env;

  Result<void> run(const std::vector<std::string>& folders) {
    env.open_store = MemoryAccount::opener({{"alice", source}, {"bob", target}});
    MigrationRequest request{folders, "Backup", {}};
    return migrate_emails(account_named("alice"), account_named("bob"), request, control, env);
  }
  // The subjects the target holds in `mailbox`.
  std::vector<std::string> stored(const std::string& mailbox) const {
    std::vector<std::string> out;
    for (const auto& m : target->messages(mailbox)) out.push_back(m.raw.substr(0, m.raw.find("\r\n")));
    return out;
  }
};

const std::vector<std::string> kFirstTwo = {"Subject: m1", "Subject: m2"};

TEST(EngineRules, AStopEndsTheJobAsASuccessWithNothingMovedAfterIt) {
  {
    SCOPED_TRACE("export: stopped while the second message was delivered");
    ExportRun job;
    job.source->add_mailbox("INBOX", numbered(5));
    job.after_item = [&](std::size_t n) {
      if (n == 2) job.control.stop();
    };
    auto r = job.run({"INBOX"});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(job.delivered, (std::vector<std::string>{"INBOX: Subject: m1", "INBOX: Subject: m2"}));
  }
  for (const bool literal_plus : {false, true}) {
    SCOPED_TRACE(literal_plus ? "migration, APPENDs pipelined" : "migration, one APPEND at a time");
    MigrationRun job;
    job.source->add_mailbox("INBOX", numbered(5));
    job.env.use_literal_plus = literal_plus;
    job.env.use_multiappend = false;
    job.target->on_step(StoreStep::Append, 2, [&] { job.control.stop(); });
    auto r = job.run({"INBOX"});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(job.stored("Backup"), kFirstTwo);
  }
}

TEST(EngineRules, APausedJobMovesNothingUntilItIsResumed) {
  // Paused at the second message; a helper looks at what moved while the
  // job waits, then resumes it.
  std::atomic<int> moved_while_paused{-1};
  const auto resume_later = [&](MigrationManager& control, const std::function<int()>& moved) {
    return std::thread([&control, moved, &moved_while_paused] {
      std::this_thread::sleep_for(300ms);
      moved_while_paused = moved();
      control.resume();
    });
  };
  {
    SCOPED_TRACE("export");
    ExportRun job;
    job.source->add_mailbox("INBOX", numbered(4));
    std::thread helper;
    job.after_item = [&](std::size_t n) {
      if (n != 2) return;
      job.control.pause();
      helper = resume_later(job.control, [&] { return static_cast<int>(job.delivered.size()); });
    };
    auto r = job.run({"INBOX"});
    helper.join();
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(moved_while_paused, 2);
    EXPECT_EQ(job.delivered.size(), 4u);
  }
  {
    SCOPED_TRACE("migration");
    MigrationRun job;
    job.source->add_mailbox("INBOX", numbered(4));
    job.env.use_literal_plus = false;
    std::thread helper;
    job.target->on_step(StoreStep::Append, 2, [&] {
      job.control.pause();
      helper = resume_later(job.control, [&] { return job.target->steps(StoreStep::Append); });
    });
    auto r = job.run({"INBOX"});
    helper.join();
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(moved_while_paused, 2);
    EXPECT_EQ(job.stored("Backup").size(), 4u);
  }
}

TEST(EngineRules, OnlyAFolderTheServerRefusedAndThatMayBeMissingIsPassedOver) {
  struct Case {
    std::string name;
    std::string folder;  // asked for after INBOX, not on the server
    Error failure;       // how opening it fails
    std::string error;   // empty: the job succeeds without it
  };
  const std::vector<Case> cases = {
      {"a refused Tasks", "Tasks", refused_in_folder("No response: Mailbox doesn't exist: Tasks"), ""},
      {"a refused Calendar, any case", "CALENDAR", refused_in_folder("No response: no such mailbox"), ""},
      {"a refused folder of the user's", "Archive", refused_in_folder("No response: Mailbox doesn't exist: Archive"),
       "No response: Mailbox doesn't exist: Archive"},
      {"Tasks on a lost connection", "Tasks", connection_lost("Connection lost: the server closed the connection"),
       "Connection lost: the server closed the connection"},
  };
  // Opened and searched as one pass, and one folder after the other.
  for (const bool one_by_one : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (one_by_one ? ", one folder at a time" : ", all folders at once"));
      const auto seed = [&](MemoryAccount& source) {
        source.one_by_one = one_by_one;
        source.add_mailbox("INBOX", numbered(2));
        source.fail_at(StoreStep::Examine, 1, c.failure, c.folder);
      };
      // Either INBOX went whole, or the job ended with the error before
      // anything moved.
      const auto check = [&](const Result<void>& r, std::size_t moved) {
        if (c.error.empty()) {
          EXPECT_TRUE(r.ok()) << r.error_text();
          EXPECT_EQ(moved, 2u);
        } else {
          EXPECT_FALSE(r.ok());
          EXPECT_EQ(r.error_text(), c.error);
          EXPECT_EQ(moved, 0u);
        }
      };
      ExportRun exported;
      seed(*exported.source);
      auto r = exported.run({"INBOX", c.folder});
      check(r, exported.delivered.size());

      MigrationRun migrated;
      seed(*migrated.source);
      r = migrated.run({"INBOX", c.folder});
      check(r, migrated.stored("Backup").size());
    }
  }
}

// Whether the source has answered a second FETCH (the first of folder B)
// within five seconds.
bool b_was_read(const MemoryAccount& source) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (source.steps(StoreStep::Fetch) < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  return source.steps(StoreStep::Fetch) >= 2;
}

TEST(EngineRules, AJobReadsTheNextFolderWhileTheOneBeforeIsHandled) {
  // The last message of A is held (the export's delivery, the migration's
  // APPEND) until the source has fetched from B, for five seconds at most;
  // then the job is left to run on, or stopped there.
  const auto four = numbered(4);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped at the last message of A" : "run to the end");
    {
      SCOPED_TRACE("export");
      ExportRun job;
      job.source->add_mailbox("A", {four[0], four[1]});
      job.source->add_mailbox("B", {four[2], four[3]});
      bool read_ahead = false;
      job.after_item = [&](std::size_t count) {
        if (count != 2) return;
        read_ahead = b_was_read(*job.source);
        if (stop) job.control.stop();
      };
      auto r = job.run({"A", "B"});
      ASSERT_TRUE(r.ok()) << r.error_text();
      EXPECT_TRUE(read_ahead) << "B was read only once A was delivered";
      const std::vector<std::string> first_two = {"A: Subject: m1", "A: Subject: m2"};
      const std::vector<std::string> all = {"A: Subject: m1", "A: Subject: m2", "B: Subject: m3", "B: Subject: m4"};
      EXPECT_EQ(job.delivered, stop ? first_two : all);
    }
    {
      SCOPED_TRACE("migration");
      MigrationRun job;
      job.source->add_mailbox("A", {four[0], four[1]});
      job.source->add_mailbox("B", {four[2], four[3]});
      job.env.use_literal_plus = false;
      bool read_ahead = false;
      job.target->on_step(StoreStep::Append, 2, [&] {
        read_ahead = b_was_read(*job.source);
        if (stop) job.control.stop();
      });
      auto r = job.run({"A", "B"});
      ASSERT_TRUE(r.ok()) << r.error_text();
      EXPECT_TRUE(read_ahead) << "B was read only once A was stored";
      const std::vector<std::string> all = {"Subject: m1", "Subject: m2", "Subject: m3", "Subject: m4"};
      EXPECT_EQ(job.stored("Backup"), stop ? kFirstTwo : all);
    }
  }
}

TEST(EngineRules, AFarTargetTakesMessagesInLargerBatches) {
  // Each batch waits for its answer before the next goes out, so far away
  // a batch carries more. The target's answers to LIST and CREATE (the
  // label's, the folder's) are held back for the round trip; the first
  // message is reported once its batch is stored, so the target then holds
  // exactly the first batch.
  struct Case {
    std::string name;
    std::chrono::milliseconds round_trip;
    std::size_t first_batch;
  };
  const std::vector<Case> cases = {
      {"nearby", 0ms, 64},
      {"20 ms away", 20ms, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MigrationRun job;
    job.source->add_mailbox("INBOX", numbered(200));
    const auto far = [&] { std::this_thread::sleep_for(c.round_trip); };
    job.target->on_step(StoreStep::List, 1, far);
    for (int nth : {1, 2}) job.target->on_step(StoreStep::Create, nth, far);
    std::optional<std::size_t> held_at_first_report;
    job.env.progress = [&](std::uint32_t, std::uint32_t, const std::string&) {
      if (!held_at_first_report) held_at_first_report = job.target->messages("Backup").size();
    };
    auto r = job.run({"INBOX"});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(held_at_first_report, c.first_batch);
    EXPECT_EQ(job.stored("Backup").size(), 200u);
  }
}

TEST(EngineRules, ARefusedAppendEndsTheMigrationAndNothingAfterItIsCounted) {
  struct Case {
    std::string name;
    bool literal_plus, multiappend;
    std::vector<std::string> stored;  // what the target holds afterwards
  };
  // The third message is refused. One at a time, the two before it are
  // stored; a batch is stored whole or not at all.
  const std::vector<Case> cases = {
      {"one APPEND at a time", false, false, kFirstTwo},
      {"a batch", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MigrationRun job;
    job.source->add_mailbox("INBOX", numbered(5));
    job.env.use_literal_plus = c.literal_plus;
    job.env.use_multiappend = c.multiappend;
    std::vector<std::uint32_t> reported;
    job.env.progress = [&](std::uint32_t current, std::uint32_t, const std::string&) { reported.push_back(current); };
    job.target->fail_at(StoreStep::Append, 3, refused_message("No response: message too large"));
    auto r = job.run({"INBOX"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "Failed to append message to target: No response: message too large");
    EXPECT_EQ(r.error().grade, Grade::No);
    EXPECT_EQ(r.error().scope, Scope::Message);
    EXPECT_EQ(job.stored("Backup"), c.stored);
    EXPECT_EQ(reported.size(), c.stored.size());
  }
  {
    SCOPED_TRACE("pipelined: the answers behind the refused one are still read");
    MigrationRun job;
    job.source->add_mailbox("INBOX", numbered(5));
    job.env.use_multiappend = false;
    job.target->fail_at(StoreStep::Append, 3, refused_message("No response: message too large"));
    auto r = job.run({"INBOX"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "Failed to append message to target: No response: message too large");
    const auto stored = job.stored("Backup");
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 2), kFirstTwo);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "Subject: m3"), 0);
  }
}

}  // namespace
}  // namespace vo::test
