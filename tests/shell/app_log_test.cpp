// The application log: file and level rules, and the page's lines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

TEST(AppLog, UnresolvableDirectoryStillLogsToStandardOutput) {
  auto file = configure_app_log(std::nullopt, "Vantorel-Orrivel");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error_text(), "the log directory cannot be resolved");
  spdlog::info("still works");
}

}  // namespace
}  // namespace vo
