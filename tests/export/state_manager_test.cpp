// The delta-run history file: its exact form, unreadable files, and
// simultaneous updates.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/process.h"
#include "transfer/state_manager.h"

namespace vo::test {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// Exercises the delta-run history from its timestamps up to several managers writing one file.
// Tests that need a file work in a temporary directory of their own: they plant
// migration_history.json or let an update create it, then check what a manager answers and what
// the raw text holds. Expected JSON is compared as text, so indentation, field order and the
// absent final newline are part of the format. A StateManager answers lookups from a copy it has
// read, so where the file itself matters the tests open a fresh manager or read the bytes.
SyncInstant at(const std::string& rfc3339) { return parse_rfc3339(rfc3339).value(); }

// The fraction is written with 0, 3, 6 or 9 digits, the fewest that hold the value: .1234 needs
// more than three, so it comes out as .123400. Offsets are folded into UTC, so 16:07:09+02:00
// becomes 14:07:09Z, and lower-case t and z are accepted.
TEST(SyncDates, FormatAndParse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"2026-03-05T14:07:09Z", "2026-03-05T14:07:09Z"},
      {"2026-03-05T14:07:09.120Z", "2026-03-05T14:07:09.120Z"},
      {"2026-03-05T14:07:09.123456Z", "2026-03-05T14:07:09.123456Z"},
      {"2026-03-05T14:07:09.1234Z", "2026-03-05T14:07:09.123400Z"},
      {"2026-03-05T14:07:09.000000001Z", "2026-03-05T14:07:09.000000001Z"},
      {"2026-03-05T16:07:09+02:00", "2026-03-05T14:07:09Z"},
      {"2026-03-05T00:30:00-01:00", "2026-03-05T01:30:00Z"},
      {"2024-01-01t00:00:00.5z", "2024-01-01T00:00:00.500Z"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(format_rfc3339(*t), c.out) << c.in;
  }
  // Each entry breaks one rule: no time, no zone, a day February lacks, hour 24, an offset without
  // its colon, a point without digits, or text after the Z.
  for (std::string bad : {"", "2026-03-05", "2026-03-05T14:07:09", "2026-02-30T00:00:00Z", "2026-03-05T24:00:00Z",
                          "2026-03-05T14:07:09+0200", "2026-03-05T14:07:09.Z", "yesterday", "2026-03-05T14:07:09Zx"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

// Neither "nested" nor "config" exists yet: a lookup then finds nothing, and the update has to
// create both directories before it can write.
TEST(StateManager, FirstUpdateCreatesTheFile) {
  TempDir root;
  StateManager state(root.path() / "nested" / "config");
  EXPECT_FALSE(state.get_last_sync_date("me@a.test", "", "/out", "INBOX"));
  // Taken before the update, so the recorded instant can't be earlier. The check below also needs
  // the file to keep the clock's full precision: a fraction cut to milliseconds could read back as
  // earlier than this.
  auto before = system_clock::now();
  ASSERT_TRUE(state.update_sync_date("me@a.test", "", "/out", "INBOX").ok());
  std::string text = read_file(root.path() / "nested" / "config" / "migration_history.json");
  std::regex form(
      "\\{\n  \"history\": \\{\n    \"me@a\\.test::/out\": \\{\n      \"INBOX\": \\{\n"
      "        \"last_sync_date\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?Z\",\n"
      "        \"last_uid\": null\n      \\}\n    \\}\n  \\}\n\\}");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  auto recorded = state.get_last_sync_date("me@a.test", "", "/out", "INBOX");
  ASSERT_TRUE(recorded);
  EXPECT_GE(*recorded, time_point_cast<nanoseconds>(before));
  EXPECT_FALSE(state.get_last_sync_date("me@a.test", "", "/out", "inbox")) << "folder names are case-sensitive";
  // Another target user and an empty path give another key, so the record just written must not
  // answer for it.
  EXPECT_FALSE(state.get_last_sync_date("me@a.test", "other@b.test", "", "INBOX"));
}

TEST(StateManager, KeepsOtherRecordsAndRewritesInUtc) {
  TempDir dir;
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // manager reads it. The unknown fields (version, notes, extra) must be skipped whole, nested
  // values included, without making the file unreadable.
  std::ofstream(dir.path() / "migration_history.json") << R"({"version": 2, "notes": [{"a": [1, {"b": null}]}], "history": {
    "a::/out": {"INBOX": {"last_sync_date": "2024-03-10T23:30:00+02:00", "last_uid": 7, "extra": {"x": [1, 2]}}},
    "::": {},
    "b:c:": {"Sent": {"last_sync_date": "2024-01-01T00:00:00Z"}}}})";
  StateManager state(dir.path());
  EXPECT_EQ(format_rfc3339(*state.get_last_sync_date("a", "", "/out", "INBOX")), "2024-03-10T21:30:00Z");
  EXPECT_FALSE(state.get_last_sync_date("", "", "", "INBOX")) << "an empty folder map";

  ASSERT_TRUE(state.update_sync_date("a", "", "/out", "Sent").ok());
  // The second update meets a record that exists already and must replace it; the folder count of
  // 2 below (INBOX and Sent) shows that nothing was doubled.
  ASSERT_TRUE(state.update_sync_date("a", "", "/out", "Sent").ok());
  MigrationState after = state.load();
  EXPECT_EQ(after.history.size(), 3u);
  EXPECT_EQ(after.history["a::/out"]["INBOX"], (FolderSyncState{at("2024-03-10T21:30:00Z"), 7, {}, {}}));
  // Checked before Sent is looked up, because operator[] would add an empty record for a missing
  // folder and the last_uid check after it would then pass for nothing.
  EXPECT_EQ(after.history["a::/out"].size(), 2u);
  EXPECT_FALSE(after.history["a::/out"]["Sent"].last_uid);
  EXPECT_EQ(after.history["b:c:"]["Sent"].last_sync_date, at("2024-01-01T00:00:00Z"));
  std::string text = read_file(dir.path() / "migration_history.json");
  // Only Sent was updated, yet INBOX is rewritten too: 23:30+02:00 is now 21:30Z, with its
  // last_uid of 7 kept. Unknown fields are not carried over, as the search for "version" shows.
  EXPECT_NE(text.find("\"last_sync_date\": \"2024-03-10T21:30:00Z\",\n        \"last_uid\": 7"), std::string::npos);
  EXPECT_NE(text.find("\"::\": {}"), std::string::npos);
  EXPECT_EQ(text.find("version"), std::string::npos);
}

// A file the program cannot read counts as an empty history, and is kept
// under another name before the next update writes a new one.
TEST(StateManager, UnreadableFileIsSetAside) {
  // A valid record placed ahead of the damaged one in most cases. It shows that one bad record
  // rejects the whole file: if the reader kept what it had parsed so far, the lookup of "ok" would
  // succeed.
  const std::string sound = R"("ok::": {"INBOX": {"last_sync_date": "2024-01-01T00:00:00Z"}})";
  // 4294967296 is 2^32, one more than a 32-bit UID can hold, and the \xff key is not valid UTF-8.
  // The others are broken JSON, a missing or unreadable date, or a value of the wrong type at some
  // level.
  std::string cases[] = {
      "not json",
      R"({"runs": {}})",
      "{\"history\": {" + sound + R"(, "x::": {"A": {"last_uid": 1}}}})",
      "{\"history\": {" + sound + R"(, "x::": {"A": {"last_sync_date": "March"}}}})",
      "{\"history\": {" + sound + R"(, "x::": {"A": {"last_sync_date": "2024-01-01T00:00:00Z", "last_uid": -1}}}})",
      "{\"history\": {" + sound + R"(, "x::": {"A": {"last_sync_date": "2024-01-01T00:00:00Z", "last_uid": 4294967296}}}})",
      "{\"history\": {\"ok::\": {\"INBOX\": {\"last_sync_date\": \"2024-01-01T00:00:00Z\"}}, \"\xff\": {}}}",
      "{\"history\": {" + sound + R"(, "x::": {"A": {"last_sync_date": "2024-01-01T00:00:00Z", "last_uid": [1]}}}})",
      "{\"history\": {" + sound + R"(, "x::": {"A": "2024-01-01T00:00:00Z"}}})",
      R"({"history": []})",
      R"([{"history": {}}])",
  };
  for (const auto& content : cases) {
    SCOPED_TRACE(content);
    TempDir dir;
    auto file = dir.path() / "migration_history.json";
    // Binary mode keeps the bytes exactly as given, since the file set aside is compared with them
    // byte for byte.
    std::ofstream(file, std::ios::binary) << content;
    StateManager state(dir.path());
    EXPECT_FALSE(state.get_last_sync_date("ok", "", "", "INBOX"));
    ASSERT_TRUE(state.update_sync_date("new", "", "", "INBOX").ok());
    // Only the "new::" key is there: the sound record of the rejected file isn't merged into the
    // new history.
    EXPECT_EQ(state.load().history.size(), 1u);
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      // Only the prefix is compared, as the rest of the name is not fixed here. Exactly one such
      // file must exist after the lookup, the update and the load.
      if (name.rfind("migration_history.json.unreadable-", 0) == 0) {
        ++kept;
        EXPECT_EQ(read_file(entry.path()), content);
      } else {
        EXPECT_EQ(name, "migration_history.json") << "no temporary file is left behind";
      }
    }
    EXPECT_EQ(kept, 1);
  }
}

// Every thread has a StateManager of its own, so a lock inside the object would not be enough:
// reading, changing and writing back must exclude other managers on the same file. Otherwise two
// threads could start from the same text and the later write would drop the earlier folder,
// leaving fewer than 16.
TEST(StateManager, SimultaneousUpdatesKeepEveryRecord) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&dir, i] {
      StateManager state(dir.path());  // one manager per job, as the jobs do
      EXPECT_TRUE(state.update_sync_date("me", "", "/out", "Folder " + std::to_string(i)).ok());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(StateManager(dir.path()).load().history["me::/out"].size(), 16u);
}

// The resume point of a folder: written only when known, read leniently
// (a damaged one costs the folder its resume point, not the history).
TEST(StateManager, UidResumePointsAreOptionalFields) {
  TempDir dir;
  std::ofstream(dir.path() / "migration_history.json") << R"({"history": {"k": {
    "A": {"last_sync_date": "2024-01-01T00:00:00Z", "last_uid": null, "uid_validity": 9, "highest_uid": 41},
    "B": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9},
    "C": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": -1, "highest_uid": 3},
    "D": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 4294967296}}}})";
  StateManager state(dir.path());
  EXPECT_EQ(state.folder_state("k", "A"), (FolderSyncState{at("2024-01-01T00:00:00Z"), {}, 9u, 41u}));
  // uid_validity and highest_uid stand or fall together: B and D hold a valid 9, but it is dropped
  // because its partner is missing or too large. An invalid last_uid, by contrast, makes the whole
  // file unreadable.
  for (const char* folder : {"B", "C", "D"}) {
    auto record = state.folder_state("k", folder);
    ASSERT_TRUE(record) << folder;
    EXPECT_FALSE(record->uid_validity || record->highest_uid) << folder;
  }
  MigrationState one;
  one.history["k"]["A"] = FolderSyncState{at("2024-01-01T00:00:00Z"), {}, 9u, 41u};
  one.history["k"]["E"] = FolderSyncState{at("2024-01-01T00:00:00Z"), 3u, {}, {}};
  // The two UID fields are left out when unset, while last_uid is always present, as null or a
  // number. So in E last_uid comes last and carries no comma.
  EXPECT_EQ(history_text(one),
            "{\n  \"history\": {\n    \"k\": {\n"
            "      \"A\": {\n        \"last_sync_date\": \"2024-01-01T00:00:00Z\",\n        \"last_uid\": null,\n"
            "        \"uid_validity\": 9,\n        \"highest_uid\": 41\n      },\n"
            "      \"E\": {\n        \"last_sync_date\": \"2024-01-01T00:00:00Z\",\n        \"last_uid\": 3\n      }\n"
            "    }\n  }\n}");
}

// UIDs handled beyond the resume point: a list beside the point, written
// only with it and only when not empty, read leniently (a damaged list
// costs the folder that list alone).
TEST(StateManager, UidsDoneAboveThePointAreAnOptionalList) {
  TempDir dir;
  std::ofstream(dir.path() / "migration_history.json") << R"({"history": {"k": {
    "A": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41, "done_above": [50, 43, 50, 40]},
    "B": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41, "done_above": [43, -1]},
    "C": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41, "done_above": [43, 4294967296]},
    "D": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41, "done_above": [43, "44", 4.5]},
    "E": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41, "done_above": [43, [44], {"u": 45}]},
    "F": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41, "done_above": {"u": 43}},
    "G": {"last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41, "done_above": 43},
    "H": {"last_sync_date": "2024-01-01T00:00:00Z", "done_above": [43], "uid_validity": 9},
    "I": {"done_above": [43], "last_sync_date": "2024-01-01T00:00:00Z", "uid_validity": 9, "highest_uid": 41}}}})";
  StateManager state(dir.path());
  struct Case {
    std::string folder;
    FolderSyncState record;
  } cases[] = {
      {"A", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {43, 50}}},  // in order, once, above the point
      {"B", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {}}},
      {"C", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {}}},
      {"D", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {}}},
      {"E", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {}}},
      {"F", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {}}},
      {"G", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {}}},
      {"H", {at("2024-01-01T00:00:00Z"), {}, {}, {}, {}}},  // no point to stand beside
      {"I", {at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {43}}},
  };
  for (const auto& c : cases) EXPECT_EQ(state.folder_state("k", c.folder), c.record) << c.folder;

  MigrationState one;
  one.history["k"]["A"] = FolderSyncState{at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {4713, 4720}};
  one.history["k"]["B"] = FolderSyncState{at("2024-01-01T00:00:00Z"), {}, 9u, 41u, {}};
  one.history["k"]["C"] = FolderSyncState{at("2024-01-01T00:00:00Z"), {}, {}, {}, {}};
  const std::string text = history_text(one);
  // The list stays on one line, unlike the objects around it, and an empty one leaves no field at
  // all, so B ends at highest_uid.
  EXPECT_EQ(text,
            "{\n  \"history\": {\n    \"k\": {\n"
            "      \"A\": {\n        \"last_sync_date\": \"2024-01-01T00:00:00Z\",\n        \"last_uid\": null,\n"
            "        \"uid_validity\": 9,\n        \"highest_uid\": 41,\n        \"done_above\": [4713, 4720]\n      },\n"
            "      \"B\": {\n        \"last_sync_date\": \"2024-01-01T00:00:00Z\",\n        \"last_uid\": null,\n"
            "        \"uid_validity\": 9,\n        \"highest_uid\": 41\n      },\n"
            "      \"C\": {\n        \"last_sync_date\": \"2024-01-01T00:00:00Z\",\n        \"last_uid\": null\n      }\n"
            "    }\n  }\n}");
  // Reading the written text back must give an equal state, unset fields and empty lists included,
  // through both the string and the stream form of parse_history.
  EXPECT_EQ(parse_history(text), one);
  std::istringstream stream(text);
  EXPECT_EQ(parse_history(stream), one);
}

// A job reads the file once; its updates still keep what another job
// wrote in the meantime.
TEST(StateManager, AJobReadsTheFileOnceAndKeepsOtherJobsRecords) {
  TempDir dir;
  const auto file = dir.path() / "migration_history.json";
  std::ofstream(file) << R"({"history": {"k": {"INBOX": {"last_sync_date": "2024-01-01T00:00:00Z"}}}})";
  StateManager job(dir.path());
  // This first lookup makes the manager read the file; the ones after the rewrite rely on that
  // copy.
  ASSERT_TRUE(job.folder_state("k", "INBOX"));
  // Lookups answer from the job's copy, not from the file.
  std::ofstream(file, std::ios::trunc) << R"({"history": {"k": {"Sent": {"last_sync_date": "2024-02-01T00:00:00Z"}}}})";
  EXPECT_TRUE(job.folder_state("k", "INBOX"));
  EXPECT_FALSE(job.folder_state("k", "Sent"));

  // An update starts again from the file when someone else rewrote it.
  const FolderSyncState record{at("2024-03-01T00:00:00Z"), {}, {}, {}};
  StateManager other(dir.path());
  ASSERT_TRUE(other.update([&](MigrationState& s) { s.history["k"]["Drafts"] = record; }).ok());
  // The job's copy still holds INBOX and knows neither Sent nor Drafts. Writing from it would
  // bring INBOX back and lose the other two, so the update has to read the file again first.
  ASSERT_TRUE(job.update([&](MigrationState& s) { s.history["k"]["Archive"] = record; }).ok());
  // A second update in a row, now on top of the job's own write, must keep Archive as well.
  ASSERT_TRUE(job.update([&](MigrationState& s) { s.history["k"]["Trash"] = record; }).ok());
  auto history = StateManager(dir.path()).load().history;
  std::vector<std::string> folders;
  for (const auto& [name, r] : history["k"]) folders.push_back(name);
  // INBOX is missing because the rewritten file no longer had it: the file wins over the job's
  // older copy. The names come out in the map's sorted order.
  EXPECT_EQ(folders, (std::vector<std::string>{"Archive", "Drafts", "Sent", "Trash"}));
}

TEST(StateManager, SaveReportsTheFileError) {
  TempDir dir;
  // A directory can't be replaced by a regular file, so the save fails whatever rights the test
  // runs with.
  fs::create_directory(dir.path() / "migration_history.json");  // a directory where the file belongs
  StateManager state(dir.path());
  auto saved = state.save(MigrationState{});
  ASSERT_FALSE(saved.ok());
  // Only the file name and the colon after it are checked, because the reason that follows depends
  // on the system.
  EXPECT_NE(saved.error_text().find("migration_history.json: "), std::string::npos) << saved.error_text();
}

}  // namespace
}  // namespace vo::test
