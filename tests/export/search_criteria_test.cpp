// The search criteria built from the options, and the duplicate key.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "transfer/job_rules.h"
#include "transfer/search_criteria.h"

namespace vo::test {
namespace {

TEST(SearchCriteria, FromOptions) {
  struct Case {
    const char* name;
    FilterSettings options;
    std::string text;
  };
  auto with = [](auto set) {
    FilterSettings f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {"nothing set", {}, "ALL"},
      {"date range", with([](FilterSettings& f) {
         f.is_date_filter_enabled = true;
         f.date_from = "2024-01-05";
         f.date_to = "2024-02-01";
       }),
       "ALL SINCE 05-Jan-2024 BEFORE 01-Feb-2024"},
      {"date filter off", with([](FilterSettings& f) {
         f.date_from = "2024-01-05";
         f.date_to = "2024-02-01";
       }),
       "ALL"},
      {"dates that do not read", with([](FilterSettings& f) {
         f.is_date_filter_enabled = true;
         f.date_from = "2024/01/05";
         f.date_to = "2024-02-30";
       }),
       "ALL"},
      {"short month and day", with([](FilterSettings& f) {
         f.is_date_filter_enabled = true;
         f.date_to = "2024-2-1";
       }),
       "ALL BEFORE 01-Feb-2024"},
      {"blank sender", with([](FilterSettings& f) { f.search_from = "  "; }), "ALL"},
      {"texts trimmed and quoted", with([](FilterSettings& f) {
         f.search_subject = " Say \"hi\" \\o/ ";
         f.search_to = "\tbob ";
         f.search_from = "alice";
       }),
       R"(ALL FROM "alice" TO "bob" SUBJECT "Say \"hi\" \\o/")"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_search_criteria(c.options).text(), c.text) << c.name;
}

TEST(SearchCriteria, DeltaSearchesFromTheDayBeforeTheLastSync) {
  FilterSettings f;
  f.is_date_filter_enabled = true;
  f.date_from = "2024-01-05";
  auto criteria = build_search_criteria(f);
  add_delta_since(criteria, parse_rfc3339("2024-03-01T00:30:00Z").value());
  EXPECT_EQ(criteria.text(), "ALL SINCE 05-Jan-2024 SINCE 29-Feb-2024");
  EXPECT_FALSE(criteria.needs_utf8());
  f.search_from = "J\xC3\xBCrgen";
  EXPECT_TRUE(build_search_criteria(f).needs_utf8());
}

TEST(JobRules, DuplicateKey) {
  EXPECT_EQ(duplicate_key("Subject: x\r\nMessage-ID: <a@b>\r\n\r\n", "INBOX", 42), "<a@b>");
  EXPECT_EQ(duplicate_key("message-id:\r\n <folded@b>\r\nMessage-Id: <second@b>\r\n\r\n", "INBOX", 42), "<folded@b>");
  EXPECT_EQ(duplicate_key("Subject: x\r\n\r\n", "INBOX", 42), "INBOX_42");
  EXPECT_EQ(duplicate_key("Subject: x\r\n\r\n", "Archive", 42), "Archive_42");
  // A blank Message-ID names nothing: the folder and UID are the key, so
  // two such messages are never taken for duplicates.
  for (std::string blank : {"Message-ID:\r\n", "Message-ID: \r\n", "Message-ID: \t \r\n", "Message-ID:\r\n \r\n"})
    EXPECT_EQ(duplicate_key("Subject: x\r\n" + blank + "\r\n", "INBOX", 7), "INBOX_7") << blank;
}

TEST(SearchCriteria, DeltaAboveTheLastHandledUid) {
  SearchCriteria criteria = build_search_criteria(FilterSettings{});
  add_uid_above(criteria, 41);
  EXPECT_EQ(criteria.text(), "ALL UID 42:*");
  SearchCriteria top = build_search_criteria(FilterSettings{});
  add_uid_above(top, 4294967295u);  // nothing can be above it
  EXPECT_EQ(top.text(), "ALL UID 4294967295:4294967295");
}

}  // namespace
}  // namespace vo::test

namespace vo {
namespace {

// A producer thread paused by the user must not outlive the side it feeds:
// once that side is gone, the pause ends with Stop instead of waiting for a
// resume that may never come.
TEST(JobRules, PausedProducerGivesUpWhenItsConsumerHasGone) {
  MigrationManager control;
  control.pause();
  std::atomic<bool> consumer_alive{true};
  std::thread consumer_ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    consumer_alive = false;
  });
  auto check = check_pause_stop(control, [&] { return consumer_alive.load(); }, std::chrono::milliseconds(5));
  consumer_ends.join();
  EXPECT_EQ(check, ControlCheck::Stop);
  EXPECT_EQ(control.get(), MigrationControl::Paused);  // the user's pause is left as it was

  MigrationManager running;
  EXPECT_EQ(check_pause_stop(running, [] { return false; }), ControlCheck::Go);
}

}  // namespace
}  // namespace vo
