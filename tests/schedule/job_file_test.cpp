#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "schedule_fixtures.h"
#include "schedule_manager/job_file.h"
#include "support/process.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class JobFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dir = tmp.path() / "config" / "com.vantorel.orrivel";
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  JobFile file{dir, store};

  static ScheduledJob job(const std::string& id, const std::string& source, const std::string& target = "null") {
    return parse_job(job_json(id, "0 0 9 * * *", source, target, target == "null"));
  }
};

TEST_F(JobFileTest, NoFileIsAnEmptyListAndMakesTheDirectory) {
  EXPECT_TRUE(file.load().jobs.empty());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(file.path()));
}

// Secrets go to the store, one item per job, record and key; the file keeps
// the rest (also empty secret texts, which are not secrets) with mode 0600;
// a load puts them back.
TEST_F(JobFileTest, SecretsLiveInTheStore) {
  ScheduleConfig config;
  config.jobs.push_back(job("m1", R"({"user":"a","pass":"pw-1","refreshToken":"token-r","clientSecret":""})",
                            R"({"user":"b","pass":"pw-2","clientSecret":"secret-c"})"));
  ASSERT_TRUE(file.save(config).ok());

  std::string text = read_text(file.path());
  for (const char* secret : {"pw-1", "pw-2", "token-r", "secret-c", "\"pass\"", "refreshToken"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_NE(text.find(R"("clientSecret": "")"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SecretMap expected = {{{"m1", "source_config", "pass"}, "pw-1"},
                        {{"m1", "source_config", "refreshToken"}, "token-r"},
                        {{"m1", "target_config", "clientSecret"}, "secret-c"},
                        {{"m1", "target_config", "pass"}, "pw-2"}};
  EXPECT_EQ(store->items(), expected);
  EXPECT_EQ(file.load(), config);
}

TEST_F(JobFileTest, ClearTextSecretIsUsedAndMovesToTheStore) {
  fs::create_directories(dir);
  ScheduleConfig config;
  config.jobs.push_back(job("j", R"({"user":"a","pass":"clear"})"));
  write_text(file.path(), schedule_file_text(config));
  ASSERT_TRUE(store->write({"j", "source_config", "pass"}, "older").ok());  // the file's text wins

  EXPECT_EQ(file.load().jobs[0].source_config["pass"], "clear");
  ASSERT_TRUE(file.edit([](ScheduleConfig&) { return true; }).ok());
  EXPECT_EQ(read_text(file.path()).find("clear"), std::string::npos);
  EXPECT_EQ(file.load().jobs[0].source_config["pass"], "clear");
}

// Removing a job, or replacing it by one with fewer secrets, takes the
// items it no longer holds along; the other jobs keep theirs.
TEST_F(JobFileTest, RemovedAndReplacedJobsTakeTheirSecretsAlong) {
  ScheduleConfig config;
  config.jobs.push_back(job("a", R"({"pass":"pa"})"));
  config.jobs.push_back(job("b", R"({"pass":"pb","refreshToken":"rb"})"));
  ASSERT_TRUE(file.save(config).ok());
  ASSERT_TRUE(file.edit([](ScheduleConfig& c) {
                    c.jobs.erase(c.jobs.begin());
                    return true;
                  }).ok());
  SecretMap expected = {{{"b", "source_config", "pass"}, "pb"}, {{"b", "source_config", "refreshToken"}, "rb"}};
  EXPECT_EQ(store->items(), expected);
  ASSERT_TRUE(file.edit([](ScheduleConfig& c) {
                    c.jobs[0] = job("b", R"({"pass":"pb2"})");
                    return true;
                  }).ok());
  expected = {{{"b", "source_config", "pass"}, "pb2"}};
  EXPECT_EQ(store->items(), expected);
}

// A store that cannot be used: nothing secret reaches the file, the save
// fails with the store's text, and secrets the load could not see are not
// deleted by the save that follows it.
TEST_F(JobFileTest, UnusableStore) {
  ScheduleConfig config;
  config.jobs.push_back(job("a", R"({"user":"u","pass":"pa"})"));
  ASSERT_TRUE(file.save(config).ok());
  const std::string before = read_text(file.path());

  store->set_unusable(true);
  ScheduleConfig more = config;
  more.jobs.push_back(job("b", R"({"pass":"pb"})"));
  auto saved = file.save(more);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error_text(), "The credential store could not be used: it is locked");
  EXPECT_EQ(read_text(file.path()), before);

  auto loaded = file.load();
  ASSERT_EQ(loaded.jobs.size(), 1u);
  EXPECT_FALSE(loaded.jobs[0].source_config.contains("pass"));

  // Locked while loading, unlocked before saving: job "a" was read without
  // its secret, which must survive the save.
  ASSERT_TRUE(file.edit([&](ScheduleConfig& c) {
                    store->set_unusable(false);
                    c.jobs[0].frequency = "Daily";
                    return true;
                  }).ok());
  EXPECT_EQ(file.load().jobs[0].source_config["pass"], "pa");
}

// An unreadable file is kept aside before an edit writes a new one. The
// secrets of its jobs stay in the store through every later write of the
// new list (an outcome recorded, a job added or removed), so putting the
// file back brings its jobs back with their passwords. The same holds for
// a file deleted by hand.
TEST_F(JobFileTest, SecretsOfJobsMissingFromTheFileStay) {
  ScheduleConfig config;
  config.jobs.push_back(job("a", R"({"pass":"pa"})"));
  ASSERT_TRUE(file.save(config).ok());
  const std::string intact = read_text(file.path());
  write_text(file.path(), "{\"jobs\": [ oops");
  EXPECT_TRUE(file.load().jobs.empty());

  ASSERT_TRUE(file.edit([](ScheduleConfig& c) {
                    c.jobs.push_back(job("b", R"({"pass":"pb"})"));
                    return true;
                  }).ok());
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("schedules.json.unreadable-", 0) == 0) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), "{\"jobs\": [ oops");
  ASSERT_EQ(file.load().jobs.size(), 1u);

  ASSERT_TRUE(file.edit([](ScheduleConfig& c) {
                    c.jobs[0].last_status = "Success";
                    return true;
                  }).ok());
  ASSERT_TRUE(file.edit([](ScheduleConfig& c) {
                    c.jobs.push_back(job("c", R"({"pass":"pc"})"));
                    return true;
                  }).ok());
  ASSERT_TRUE(file.edit([](ScheduleConfig& c) {
                    std::erase_if(c.jobs, [](const ScheduledJob& j) { return j.id == "b"; });
                    return true;
                  }).ok());
  SecretMap expected = {{{"a", "source_config", "pass"}, "pa"}, {{"c", "source_config", "pass"}, "pc"}};
  EXPECT_EQ(store->items(), expected);

  // The user mends the file and puts it back.
  write_text(file.path(), intact);
  auto restored = file.load();
  ASSERT_EQ(restored.jobs.size(), 1u);
  EXPECT_EQ(restored.jobs[0].source_config["pass"], "pa");

  // Deleted by hand: the next job added leaves the items of "a" alone.
  fs::remove(file.path());
  ASSERT_TRUE(file.edit([](ScheduleConfig& c) {
                    c.jobs.push_back(job("d", "{}"));
                    return true;
                  }).ok());
  EXPECT_EQ(store->items(), expected);
}

TEST_F(JobFileTest, WriteFailureCarriesTheSystemText) {
  fs::create_directories(file.path());  // a directory where the file should be
  auto saved = file.save(ScheduleConfig{});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error_text().find("Is a directory"), std::string::npos) << saved.error_text();
}

}  // namespace
}  // namespace vo::test
