// The converter's file naming in the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "output_files.h"
#include "support/process.h"

namespace orrivel {
namespace {

namespace fs = std::filesystem;

// A run of many messages with the same subject: each file takes the next
// free number, also past the files an earlier run left, with no upper
// limit. (Trying every number from the start each time made such a run
// quadratic and stopped it at 99,999 files.)
TEST(UniqueFiles, ManyFilesOfOneName) {
  vo::test::TempDir dir;
  std::ofstream(dir.path() / "Daily report.eml") << "earlier";
  std::ofstream(dir.path() / "Daily report (3).eml") << "earlier";
  UniqueFiles files;
  constexpr std::uint64_t kCount = 100'001;
  for (std::uint64_t i = 0; i < kCount; ++i) {
    auto f = files.create(dir.path(), "Daily report", ".eml");
    ASSERT_TRUE(f.ok()) << i << ": " << f.error_text();
    std::string want = "Daily report (" + std::to_string(i < 1 ? 2 : i + 3) + ").eml";
    if (i < 2 || i + 1 == kCount) {
      EXPECT_EQ(f->path().filename(), want);
    }
  }
  EXPECT_EQ(fs::file_size(dir.path() / "Daily report (3).eml"), 7u) << "an earlier file is never opened";

  // Another name, and another folder, count on their own.
  EXPECT_EQ(files.create(dir.path(), "Other", ".eml")->path().filename(), "Other.eml");
  fs::create_directory(dir.path() / "sub");
  EXPECT_EQ(files.create(dir.path() / "sub", "Daily report", ".eml")->path().filename(), "Daily report.eml");
  EXPECT_EQ(files.create(dir.path() / "sub", "Daily report", ".eml")->path().filename(), "Daily report (2).eml");
}

}  // namespace
}  // namespace orrivel
