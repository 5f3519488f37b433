// What a job writes into the delta-run history as it goes, and where the
// next delta run starts.
#include "transfer/sync_recorder.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/process.h"

namespace vo::test {
namespace {

SyncInstant at(const std::string& rfc3339) { return parse_rfc3339(rfc3339).value(); }

FilterSettings delta_options() {
  FilterSettings o;
  o.delta_migration = true;
  o.source_user = "me";
  o.target_path = "/out";
  return o;
}

const std::string kKey = "me::/out";

class SyncRecorderTest : public ::testing::Test {
 protected:
  std::optional<FolderSyncState> record(const std::string& folder) {
    auto h = StateManager(dir.path()).load().history;
    auto f = h[kKey].find(folder);
    if (f == h[kKey].end()) return std::nullopt;
    return f->second;
  }
  void seed(const std::string& folder, FolderSyncState r) {
    StateManager s(dir.path());
    ASSERT_TRUE(s.update([&](MigrationState& m) { m.history[kKey][folder] = r; }).ok());
  }

  TempDir dir;
};

TEST_F(SyncRecorderTest, WhereADeltaRunStarts) {
  seed("Same", {at("2024-03-01T10:00:00Z"), {}, 7u, 120u});
  seed("Rebuilt", {at("2024-03-01T10:00:00Z"), {}, 7u, 120u});
  seed("Dated", {at("2024-03-01T10:00:00Z"), {}, {}, {}});
  seed("Unfinished", {kNeverFinished, {}, 7u, 120u});
  StateManager state(dir.path());
  SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
  struct Case {
    std::string folder;
    std::optional<std::uint32_t> uid_validity;
    std::optional<std::uint32_t> above;
    std::optional<SyncInstant> since;
  } cases[] = {
      {"Same", 7u, 120u, {}},
      {"Rebuilt", 8u, {}, at("2024-03-01T10:00:00Z")},       // UIDs renumbered: the date rule
      {"Same", std::nullopt, {}, at("2024-03-01T10:00:00Z")},  // the server gave no UIDVALIDITY
      {"Dated", 7u, {}, at("2024-03-01T10:00:00Z")},          // a file from before resume points
      {"Unfinished", 8u, {}, {}},                              // never finished, renumbered: all of it
      {"Unknown", 7u, {}, {}},
  };
  for (const auto& c : cases) {
    auto start = recorder.delta_start(c.folder, c.uid_validity);
    EXPECT_EQ(start.above_uid, c.above) << c.folder;
    EXPECT_EQ(start.since, c.since) << c.folder;
  }
  FilterSettings off = delta_options();
  off.delta_migration = false;
  SyncRecorder full(&state, off, SyncRecorder::SyncDates::AtFolderEnd);
  EXPECT_FALSE(full.delta_start("Same", 7u).above_uid);
}

// An export: items count once the converter confirms them; the sync date
// only comes with a successful end.
TEST_F(SyncRecorderTest, ResumePointsFollowConfirmationsAndDatesWaitForSuccess) {
  std::atomic<std::uint64_t> confirmed{0};
  const SyncInstant searched = at("2026-01-02T03:04:05Z");
  {
    StateManager state(dir.path());
    SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtSuccessfulEnd,
                          [&] { return confirmed.load(); });
    recorder.searched("INBOX", 5u, searched);
    recorder.delivered("INBOX", 10);    // item 1
    recorder.passed_over("INBOX", 11);  // left out by a rule
    recorder.delivered("INBOX", 12);    // item 2
    recorder.delivered("INBOX", 13);    // item 3
    recorder.folder_done("INBOX");
    recorder.searched("Sent", 6u, searched);
    recorder.delivered("Sent", 1);  // item 4
    confirmed = 2;
    recorder.finish(false);  // the export failed
  }
  auto inbox = record("INBOX");
  ASSERT_TRUE(inbox);
  EXPECT_EQ(*inbox, (FolderSyncState{kNeverFinished, {}, 5u, 12u}));
  EXPECT_FALSE(record("Sent")) << "nothing of Sent was confirmed";

  {
    StateManager state(dir.path());
    SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtSuccessfulEnd,
                          [&] { return std::uint64_t{0}; });
    recorder.searched("INBOX", 5u, searched);
    recorder.delivered("INBOX", 13);
    recorder.folder_done("INBOX");
    recorder.searched("Sent", 6u, searched);
    recorder.delivered("Sent", 1);  // under way when the export was stopped
    recorder.finish(true);  // succeeded: the converter's clean end confirms all
  }
  EXPECT_EQ(record("INBOX"), (FolderSyncState{searched, {}, 5u, 13u}));
  EXPECT_EQ(record("Sent"), (FolderSyncState{kNeverFinished, {}, 6u, 1u}));
}

// A migration: each stored message counts at once, the date comes at the
// folder's end, and the resume point goes out in batches while the job runs.
TEST_F(SyncRecorderTest, AMigrationWritesInBatchesAsItGoes) {
  seed("INBOX", {at("2024-01-01T00:00:00Z"), 3u, 5u, 900u});
  StateManager state(dir.path());
  SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
  recorder.set_pacing(3, std::chrono::hours(1), 0);
  recorder.searched("INBOX", 5u, at("2026-01-02T00:00:00Z"));
  recorder.delivered("INBOX", 1);
  recorder.delivered("INBOX", 2);
  EXPECT_EQ(record("INBOX")->last_uid, 3u) << "no write before a batch is full";
  recorder.delivered("INBOX", 3);
  // A run over the whole folder again: the recorded point stays where an
  // earlier run left it.
  EXPECT_EQ(record("INBOX"), (FolderSyncState{at("2024-01-01T00:00:00Z"), {}, 5u, 900u}));
  recorder.searched("Sent", 8u, at("2026-01-02T00:00:00Z"));
  for (std::uint32_t uid = 1; uid <= 3; ++uid) recorder.delivered("Sent", uid);
  EXPECT_EQ(record("Sent"), (FolderSyncState{kNeverFinished, {}, 8u, 3u}));
  recorder.folder_done("Sent");
  EXPECT_EQ(record("Sent"), (FolderSyncState{at("2026-01-02T00:00:00Z"), {}, 8u, 3u}));

  // Renumbered (another UIDVALIDITY): the point starts over.
  recorder.searched("INBOX", 6u, at("2026-01-03T00:00:00Z"));
  recorder.delivered("INBOX", 4);
  recorder.finish(false);
  EXPECT_EQ(record("INBOX")->uid_validity, 6u);
  EXPECT_EQ(record("INBOX")->highest_uid, 4u);
}

// A finished folder's point stands for every UID it held when it was
// searched (its UIDNEXT), whatever the search listed. A UID the server
// named but never sent holds the point below it: what came after it is
// recorded beside the point, and the next run asks for it again.
TEST_F(SyncRecorderTest, ThePointCoversWhatTheSearchSawUnlessAMessageNeverCame) {
  const SyncInstant searched = at("2026-01-02T00:00:00Z");
  StateManager state(dir.path());
  SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
  recorder.searched("Sent", 5u, searched, {}, 41u);
  recorder.delivered("Sent", 7);
  recorder.passed_over("Sent", 9);
  recorder.folder_done("Sent");
  recorder.searched("INBOX", 5u, searched, {}, 9000u);
  recorder.delivered("INBOX", 1);
  recorder.missing("INBOX", 2);
  recorder.delivered("INBOX", 3);
  recorder.missing("INBOX", 9001);
  recorder.missing("INBOX", 9002);
  recorder.folder_done("INBOX");
  recorder.searched("Drafts", 5u, searched, {}, 12u);
  recorder.missing("Drafts", 1);
  recorder.delivered("Drafts", 4);
  recorder.finish(true);
  EXPECT_EQ(record("Sent"), (FolderSyncState{searched, {}, 5u, 40u, {}}));
  EXPECT_EQ(record("INBOX"), (FolderSyncState{searched, {}, 5u, 1u, {3}}));
  EXPECT_EQ(record("Drafts"), (FolderSyncState{kNeverFinished, {}, 5u, 0u, {4}}));
  EXPECT_EQ(recorder.delta_start("Drafts", 5u).skip, (std::vector<std::uint32_t>{4}));
}

// Messages the target stored after one it refused (several APPENDs were
// out at once): recorded beside the point with what earlier jobs left
// there, handed to the next delta run to leave out, and gone once the
// point passes them.
TEST_F(SyncRecorderTest, MessagesDoneBeyondARefusedOneAreRecordedUntilThePointPassesThem) {
  const SyncInstant earlier = at("2024-01-01T00:00:00Z"), searched = at("2026-01-02T00:00:00Z");
  seed("INBOX", {earlier, {}, 5u, 10u, {30}});
  {
    StateManager state(dir.path());
    SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
    recorder.set_pacing(3, std::chrono::hours(1), 0);
    recorder.searched("INBOX", 5u, searched);
    recorder.delivered("INBOX", 11);
    recorder.delivered("INBOX", 12);  // 13 refused, 14 and 15 stored
    recorder.done_beyond("INBOX", 14);
    EXPECT_EQ(record("INBOX"), (FolderSyncState{earlier, {}, 5u, 12u, {14, 30}})) << "written with the batch";
    recorder.done_beyond("INBOX", 15);
    recorder.finish(false);
  }
  EXPECT_EQ(record("INBOX"), (FolderSyncState{earlier, {}, 5u, 12u, {14, 15, 30}}));

  // The next delta run lists 13 and 16 only (count_messages leaves the
  // rest out); once both are stored the point is past 14 and 15, and 30
  // waits while the folder is not finished.
  {
    StateManager state(dir.path());
    SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
    auto start = recorder.delta_start("INBOX", 5u);
    EXPECT_EQ(start.above_uid, 12u);
    EXPECT_EQ(start.skip, (std::vector<std::uint32_t>{14, 15, 30}));
    EXPECT_TRUE(recorder.delta_start("INBOX", 6u).skip.empty()) << "renumbered";
    recorder.searched("INBOX", 5u, searched, start.skip);
    recorder.delivered("INBOX", 13);
    recorder.delivered("INBOX", 16);
    recorder.finish(false);  // stopped before 17
  }
  EXPECT_EQ(record("INBOX"), (FolderSyncState{earlier, {}, 5u, 16u, {30}}));
  // A run that finishes the folder is past everything it left out.
  {
    StateManager state(dir.path());
    SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
    auto start = recorder.delta_start("INBOX", 5u);
    recorder.searched("INBOX", 5u, searched, start.skip);
    recorder.delivered("INBOX", 17);
    recorder.folder_done("INBOX");
    recorder.finish(true);
  }
  EXPECT_EQ(record("INBOX"), (FolderSyncState{searched, {}, 5u, 30u, {}}));

  // Renumbered: the old list goes with the old point.
  {
    StateManager state(dir.path());
    SyncRecorder recorder(&state, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
    recorder.searched("INBOX", 6u, searched);
    recorder.delivered("INBOX", 1);
    recorder.done_beyond("INBOX", 3);
    recorder.finish(false);
  }
  EXPECT_EQ(record("INBOX"), (FolderSyncState{searched, {}, 6u, 1u, {3}}));
}

TEST_F(SyncRecorderTest, NoHistoryRecordsNothing) {
  SyncRecorder recorder(nullptr, delta_options(), SyncRecorder::SyncDates::AtFolderEnd);
  EXPECT_FALSE(recorder.delta_start("INBOX", 1u).above_uid);
  recorder.searched("INBOX", 1u, at("2026-01-02T00:00:00Z"));
  recorder.delivered("INBOX", 1);
  recorder.folder_done("INBOX");
  recorder.finish(true);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace vo::test
