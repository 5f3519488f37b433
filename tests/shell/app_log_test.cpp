// The application log: file and level rules, and the page's lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_log.h"
#include "support/process.h"

namespace vo {
namespace {

TEST(AppLog, LibraryTargetsOnlyWriteErrors) {
  test::TempDir dir;
  auto file = configure_app_log(dir.path() / "logs", "Vantorel-Orrivel");
  ASSERT_TRUE(file.ok()) << file.error_text();
  EXPECT_EQ(*file, dir.path() / "logs" / "Vantorel-Orrivel.log");

  spdlog::info("Starting Export process for 2 folders");
  log_target(kQtLogTarget)->warn("qt warning line");
  log_target(kQtLogTarget)->error("qt error line");
  log_target(kWebEngineLogTarget)->info("webengine info line");
  ASSERT_TRUE(write_page_log(3, "wizard step 2", "App.tsx:3:1").ok());
  ASSERT_TRUE(write_page_log(2, "page debug line", "").ok());
  ASSERT_TRUE(write_page_log(5, "page error line", "").ok());
  flush_app_log();

  std::ifstream in(*file);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("[info] [vantorel] Starting Export process for 2 folders"), std::string::npos) << log;
  EXPECT_NE(log.find("[error] [qt] qt error line"), std::string::npos);
  EXPECT_EQ(log.find("qt warning line"), std::string::npos);
  EXPECT_EQ(log.find("webengine info line"), std::string::npos);
  EXPECT_NE(log.find("[info] [webview] [App.tsx:3:1] wizard step 2"), std::string::npos);
  EXPECT_EQ(log.find("page debug line"), std::string::npos);
  EXPECT_NE(log.find("[error] [webview] page error line"), std::string::npos);
}

std::vector<std::string> log_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A page line stays one line of the log: CR and LF are written as \r and \n,
// and a line over 8 KB is cut (never inside a character) and says so.
TEST(AppLog, PageLinesCannotForgeLines) {
  test::TempDir dir;
  auto file = configure_app_log(dir.path(), "Vantorel-Orrivel");
  ASSERT_TRUE(file.ok()) << file.error_text();
  ASSERT_TRUE(write_page_log(3, "step 1\n2026-01-01 00:00:00.000 [error] [vantorel] forged\r\nend", "a\nb").ok());
  // Exactly 8192 bytes: written whole.
  const std::string fits = std::string(8188, 'x') + "\u00e9\u00e9";
  ASSERT_TRUE(write_page_log(3, fits, "").ok());
  // The 8192nd byte is the first of a two-byte character: the line ends
  // before that character.
  const std::string long_text = std::string(8191, 'y') + "\u00e9" + std::string(100, 'z');
  ASSERT_TRUE(write_page_log(5, long_text, "").ok());
  flush_app_log();

  auto lines = log_lines(*file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[info] [webview] [a\\nb] step 1\\n2026-01-01 00:00:00.000 [error] [vantorel] forged\\r\\nend"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("[webview] " + fits), std::string::npos);
  EXPECT_EQ(lines[1].find("cut"), std::string::npos);
  EXPECT_NE(lines[2].find("[error] [webview] " + std::string(8191, 'y') + " [cut: 8293 bytes in all]"),
            std::string::npos)
      << lines[2];
}

// The log names accounts: only the user may read it, whether the app makes
// it or finds one an older version made readable for all.
TEST(AppLog, OnlyTheUserCanReadTheFile) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const fs::path older = dir.path() / "older";
  fs::create_directories(older);
  { std::ofstream(older / "Vantorel-Orrivel.log") << "an older line\n"; }
  fs::permissions(older / "Vantorel-Orrivel.log", fs::perms(0644));

  const mode_t mask = ::umask(022);
  for (const fs::path& logs : {dir.path() / "new", older}) {
    auto file = configure_app_log(logs, "Vantorel-Orrivel");
    ASSERT_TRUE(file.ok()) << file.error_text();
    spdlog::info("signed in as alice@example.org");
    flush_app_log();
    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << *file;
  }
  ::umask(mask);
  std::ifstream in(older / "Vantorel-Orrivel.log");
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept.rfind("an older line\n", 0), 0u) << "the older lines were lost";
}

TEST(AppLog, UnresolvableDirectoryStillLogsToStandardOutput) {
  auto file = configure_app_log(std::nullopt, "Vantorel-Orrivel");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error_text(), "the log directory cannot be resolved");
  spdlog::info("still works");
}

}  // namespace
}  // namespace vo
