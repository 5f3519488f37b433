// The converter's file naming in the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "folder_names.h"
#include "output_files.h"
#include "support/process.h"
#include "transfer/mailbox_names.h"

namespace orrivel {
namespace {

namespace fs = std::filesystem;

// A run of many messages with the same subject: each file takes the next
// free number when it is put in place, also past the files an earlier run
// left, with no upper limit. (Trying every number from the start each time
// made such a run quadratic and stopped it at 99,999 files.)
TEST(UniqueFiles, ManyFilesOfOneName) {
  vo::test::TempDir dir;
  std::ofstream(dir.path() / "Daily report.eml") << "earlier";
  std::ofstream(dir.path() / "Daily report (3).eml") << "earlier";
  UniqueFiles files;
  const auto placed = [&](const fs::path& in, const std::string& stem) -> fs::path {
    auto f = files.create(in, stem, ".eml");
    if (!f) return "create: " + f.error_text();
    if (auto closed = f->close(); !closed) return "close: " + closed.error_text();
    return f->path().filename();
  };
  constexpr std::uint64_t kCount = 100'001;
  for (std::uint64_t i = 0; i < kCount; ++i) {
    fs::path name = placed(dir.path(), "Daily report");
    std::string want = "Daily report (" + std::to_string(i < 1 ? 2 : i + 3) + ").eml";
    if (i < 2 || i + 1 == kCount) {
      EXPECT_EQ(name, want);
    }
  }
  EXPECT_EQ(fs::file_size(dir.path() / "Daily report (3).eml"), 7u) << "an earlier file is never opened";

  // Another name, and another folder, count on their own.
  EXPECT_EQ(placed(dir.path(), "Other"), "Other.eml");
  fs::create_directory(dir.path() / "sub");
  EXPECT_EQ(placed(dir.path() / "sub", "Daily report"), "Daily report.eml");
  EXPECT_EQ(placed(dir.path() / "sub", "Daily report"), "Daily report (2).eml");
  // A file dropped before it is put in place leaves nothing.
  { auto dropped = files.create(dir.path() / "sub", "Dropped", ".eml"); }
  EXPECT_FALSE(fs::exists(dir.path() / "sub" / "Dropped.eml"));
}

TEST(FolderNames, ModifiedUtf7) {
  struct Case {
    std::string name;
    std::optional<std::string> text;
  } cases[] = {
      {"INBOX", "INBOX"},
      {"Gr&APwA3w-e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"&ZeVnLIqe-", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"&2D3eAA-", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"A&-B", "A&B"},
      {"", ""},
      {"R&D", std::nullopt},           // "&" without its "-"
      {"R&D-Team", std::nullopt},      // 6 bits: no whole UTF-16 unit
      {"&AP-", std::nullopt},          // 12 bits
      {"&APw", std::nullopt},          // unterminated
      {"&AP3-", std::nullopt},         // leftover bits not zero
      {"&2D0-", std::nullopt},         // a lone high surrogate
      {"&3gA-", std::nullopt},         // a lone low surrogate
      {"&AP=-", std::nullopt},         // "=" is no modified base64
      {"Caf\xC3\xA9", std::nullopt},   // 8-bit: not modified UTF-7 (taken as written)
  };
  for (const auto& c : cases) EXPECT_EQ(decode_modified_utf7(c.name), c.text) << c.name;

  for (std::string text : {"Entw\xC3\xBCrfe", "\xE2\x82\xAC & co", "\xF0\x9F\x93\x81 Ordner", "a&b&c", "~peter/mail"}) {
    auto encoded = vo::encode_modified_utf7(text);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(decode_modified_utf7(*encoded), text) << *encoded;
  }
}

TEST(FolderNames, LevelsSplitAtTheDelimiterOutsideEncodedRuns) {
  struct Case {
    std::string name, delimiter;
    std::vector<std::string> keys, names;
  } cases[] = {
      {"Deep.L2.L3", ".", {"Deep", "Deep.L2", "Deep.L2.L3"}, {"Deep", "L2", "L3"}},
      {"Deep.L2.L3", "/", {"Deep.L2.L3"}, {"Deep.L2.L3"}},
      {"Deep.L2.L3", "", {"Deep.L2.L3"}, {"Deep.L2.L3"}},
      {"A&-B/Gr&APwA3w-e", "/", {"A&-B", "A&-B/Gr&APwA3w-e"}, {"A&B", "Gr\xC3\xBC\xC3\x9F" "e"}},
      {"x&AC8-y/z", ",", {"x&AC8-y/z"}, {"x/y/z"}},       // "," only inside the run: no split
      {"a//b/", "/", {"a", "a//b/"}, {"a", "b"}},        // empty levels dropped; the last key is the name
      {"R&D.x", ".", {"R&D", "R&D.x"}, {"R&D", "x"}},     // "&" without its "-": no run, taken as written
      {"/", "/", {"/"}, {"/"}},
      {"", "/", {""}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.delimiter);
    FolderPath p = folder_path(c.name, c.delimiter);
    EXPECT_EQ(p.keys, c.keys);
    EXPECT_EQ(p.names, c.names);
  }
}

}  // namespace
}  // namespace orrivel
