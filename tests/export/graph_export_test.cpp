// The Microsoft Graph export against the HTTP stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/http_standin.h"
#include "support/test_accounts.h"
#include "support/process.h"
#include "transfer/imap_export.h"

namespace vo::test {
namespace {

constexpr const char* kTokenPath = "/ms-login/contoso.onmicrosoft.com/oauth2/v2.0/token";
constexpr const char* kUser = "/graph/v1.0/users/ann@example.com";

// One call of the delivery callback, kept whole so that a test can compare position, total, folder
// and text in a single equality check.
struct Delivered {
  std::uint32_t current, total;
  std::string folder, item;
  bool operator==(const Delivered&) const = default;
};

// Each test registers answers on `peer`, calls run() and then inspects `got`. Answers a test
// registers after mail_folder() for the same path take the place of the earlier ones.
class GraphExport : public ::testing::Test {
 protected:
  void SetUp() override {
    point_providers_at(peer.base_url());
    peer.on("POST", kTokenPath, Reply::json(R"({"access_token":"app-token"})"));
    account = graph_account();
  }

  // A mail folder of `count` messages "m0".."m{count-1}", listed in pages
  // as Graph does, each message's MIME text "MIME m{i}".
  void mail_folder(const std::string& id, int count) {
    // `count` is captured by value because the handler runs long after this call has returned. A
    // listing request must carry both $skip and $top, since at() throws without them. With count
    // 1500, skip 1000 and top 1000 the rows are m1000 to m1499; a skip at or past the count gives
    // an empty page.
    peer.on("GET", std::string(kUser) + "/mailFolders/" + id + "/messages", [count](const RecordedRequest& r) {
      int skip = std::stoi(r.query().at("$skip")), top = std::stoi(r.query().at("$top"));
      ojson rows = ojson::array();
      for (int i = skip; i < std::min(count, skip + top); ++i) rows.push_back({{"id", "m" + std::to_string(i)}});
      return Reply::json(json_text(ojson{{"value", rows}}));
    });
    for (int i = 0; i < count; ++i) {
      std::string m = "m" + std::to_string(i);
      // The path holds no folder id, so two folders made by this helper would share the messages
      // m0, m1 and so on.
      peer.on("GET", std::string(kUser) + "/messages/" + m + "/$value", Reply::html("MIME " + m));
    }
  }

  Result<void> run(const std::vector<std::string>& folders, FilterSettings options = {},
                   const StateManager* state = nullptr) {
    // The recorder is handed to the export by pointer and learns the outcome only from finish(),
    // which therefore has to follow export_emails.
    SyncRecorder history(state, options, SyncRecorder::SyncDates::AtSuccessfulEnd);
    auto r = export_emails(account, folders, options, control, &history,
                         [this](std::uint32_t current, std::uint32_t total, const std::string& folder,
                                std::optional<std::string> item) -> Result<void> {
                           got.push_back({current, total, folder, std::move(item).value_or("(none)")});
                           // The stop is requested after the message is stored, so that message
                           // still counts, and the callback itself reports success.
                           if (stop_after && got.size() == *stop_after) control.stop();
                           return success();
                         });
    history.finish(r.ok());
    return r;
  }

  HttpStandin peer;
  ImapClient account;
  MigrationManager control;
  // run() appends here and never clears it, so a test that exports more than once clears it in
  // between.
  std::vector<Delivered> got;
  std::optional<std::size_t> stop_after;
};

TEST_F(GraphExport, DeliversEveryMessageOfALargeFolder) {
  mail_folder("AAInbox", 1500);
  ASSERT_TRUE(run({"AAInbox"}).ok());
  ASSERT_EQ(got.size(), 1500u);
  // Positions count from 1 and message ids from 0: the first entry is {1, 1500, "AAInbox", "MIME
  // m0"}.
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], (Delivered{static_cast<std::uint32_t>(i + 1), 1500, "AAInbox", "MIME m" + std::to_string(i)}));
  int tokens = 0;
  for (const auto& r : peer.requests()) {
    if (r.method == "POST") ++tokens;
    else EXPECT_EQ(r.header("Authorization"), "Bearer app-token");
  }
  // Two requests for the listing pages plus one for each of the 1500 messages, each with a token
  // POST of its own.
  EXPECT_EQ(tokens, 2 + 1500) << "one token per request";
}

TEST_F(GraphExport, OptionsDoNotApplyAndTheHistoryIsLeftAlone) {
  mail_folder("AAInbox", 3);
  TempDir dir;
  StateManager state(dir.path());
  // The date bound and the subject would each leave out all three messages if they were applied,
  // so three deliveries show that they are not.
  FilterSettings all_on;
  all_on.remove_duplicates = all_on.exclude_attachments = all_on.exclude_empty_folders = true;
  all_on.is_date_filter_enabled = all_on.delta_migration = true;
  all_on.date_from = "2030-01-01";
  all_on.search_subject = "nothing matches this";
  ASSERT_TRUE(run({"AAInbox"}, all_on, &state).ok());
  EXPECT_EQ(got.size(), 3u);
  // The run succeeded with delta_migration on, and still no state file may appear.
  EXPECT_FALSE(std::filesystem::exists(state.file_path()));
}

TEST_F(GraphExport, EveryFolderStartsWithTheVirtualOnes) {
  peer.on("GET", std::string(kUser) + "/mailFolders", Reply::json(R"({"value":[{"id":"AAInbox"}]})"));
  peer.on("GET", "/graph/v1.0/me/events", Reply::json(R"({"value":[{"id":"ev1","subject":"Standup"}]})"));
  peer.on("GET", "/graph/v1.0/me/events/ev1", Reply::json(R"({"id":"ev1","subject":"Standup"})"));
  // These sources answer with no entries, so they add nothing to the total of 2 expected below.
  for (const char* empty : {"/graph/v1.0/me/contacts", "/graph/v1.0/me/todo/lists/tasks/tasks",
                            "/graph/v1.0/me/onenote/pages"})
    peer.on("GET", empty, Reply::json(R"({"value":[]})"));
  mail_folder("AAInbox", 1);
  auto r = run({});
  ASSERT_TRUE(r.ok()) << r.error_text();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].folder, "virtual_calendar");
  EXPECT_NE(got[0].item.find("X-Vantorel-Virtual-Type: virtual_calendar"), std::string::npos) << got[0].item;
  EXPECT_NE(got[0].item.find("filename=\"item.txt\""), std::string::npos);
  // Position and total run across folders: the calendar event is 1 of 2, the mail message 2 of 2.
  EXPECT_EQ(got[1], (Delivered{2, 2, "AAInbox", "MIME m0"}));
}

TEST_F(GraphExport, ErrorAnswersFailTheExportAndBusyAnswersAreRetried) {
  mail_folder("AAInbox", 3);
  int busy = 0;
  peer.on("GET", std::string(kUser) + "/messages/m1/$value", [&busy](const RecordedRequest&) {
    // The first two requests get 429 and the third gets the message, which leaves `busy` at 3.
    // Retry-After 0 keeps the retries from slowing the test.
    if (busy++ < 2) {
      Reply r = Reply::json(R"({"error":{"code":"TooManyRequests"}})", 429);
      r.headers = {{"Retry-After", "0"}};
      return r;
    }
    return Reply::html("MIME m1");
  });
  ASSERT_TRUE(run({"AAInbox"}).ok());
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(busy, 3);

  got.clear();
  peer.on("GET", std::string(kUser) + "/messages/m1/$value", Reply::json(R"({"error":"gone"})", 404));
  EXPECT_EQ(run({"AAInbox"}).error_text(), R"(HTTP status 404: {"error":"gone"})");
  // m0 was delivered before m1 failed, and m2 must not arrive after the failure.
  EXPECT_EQ(got.size(), 1u) << "the first message stays delivered";

  got.clear();
  // A server that stays busy ends the retries, and the last status and body become the error text.
  Reply always_busy = Reply::json("busy", 503);
  always_busy.headers = {{"Retry-After", "0"}};
  peer.on("GET", std::string(kUser) + "/mailFolders/AAInbox/messages", always_busy);
  EXPECT_EQ(run({"AAInbox"}).error_text(), "HTTP status 503: busy");
  EXPECT_TRUE(got.empty());
}

// The next message is asked for while the one before is being written:
// the first delivery waits until Graph has been asked for the second one,
// which would never happen if the GETs waited for the writing.
TEST_F(GraphExport, TheNextMessageIsAskedForWhileOneIsWritten) {
  mail_folder("AAInbox", 3);
  const auto asked_for = [this](const std::string& id) {
    for (const auto& r : peer.requests())
      if (r.path == std::string(kUser) + "/messages/" + id + "/$value") return true;
    return false;
  };
  bool overlapped = false;
  // Called directly rather than through run(), because this test needs a callback that blocks; no
  // history is passed.
  auto r = export_emails(account, {"AAInbox"}, {}, control, nullptr,
                         [&](std::uint32_t current, std::uint32_t, const std::string&,
                             std::optional<std::string>) -> Result<void> {
                           if (current != 1) return success();
                           const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                           // The assignment inside the condition keeps the last answer, so
                           // `overlapped` is true once m1 has been requested. The ten-second limit
                           // turns a missing overlap into a failed check instead of a hang.
                           while (!(overlapped = asked_for("m1")) && std::chrono::steady_clock::now() < until)
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                           return success();
                         });
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_TRUE(overlapped);
}

TEST_F(GraphExport, StopEndsTheExportInSuccess) {
  mail_folder("AAInbox", 10);
  // The third delivery requests the stop; the other seven messages must not be delivered, even if
  // some were already requested.
  stop_after = 3;
  ASSERT_TRUE(run({"AAInbox"}).ok());
  EXPECT_EQ(got.size(), 3u);
}

}  // namespace
}  // namespace vo::test
