// The virtual-folder roads of fetch_emails and fetch_email_details, through
// vantorel-cmd with the child's provider endpoints at the stand-in.
#include <gtest/gtest.h>

#include "support/http_standin.h"
#include "support/process.h"

namespace vo::test {
namespace {

TEST(VirtualFolderCommands, CalendarRowsAndDetails) {
  HttpStandin peer;
  peer.on("GET", "/gcal/calendar/v3/calendars/primary/events", Reply::json(R"({"items":[
      {"id":"g1","summary":"Trip","organizer":{"email":"bo@example.com"},"start":{"date":"2026-03-01"}},
      {"id":"g2","summary":"Dentist","start":{"dateTime":"2026-03-05T08:00:00Z"}}]})"));
  peer.on("GET", "/gcal/calendar/v3/calendars/primary/events/g1",
          Reply::json(R"({"description":"Flight","location":"Gate 4","start":{"date":"2026-03-01"},"end":{"date":"2026-03-02"}})"));

  // These are bare members without braces, so each command can append its own folder, paging or
  // uid and close the object.
  const std::string account =
      R"("server":"imap.gmail.com","port":993,"user":"ann@gmail.com","pass":"user-token","useSsl":true,)"
      R"("tenantId":"google","clientId":"cid","clientSecret":"the-client-secret","refreshToken":"rt")";
  // The second request starts at offset 50 yet expects the same two rows: the offset does not page
  // this folder.
  auto run = run_process(
      {bin_path("vantorel-cmd")},
      "fetch_emails {" + account + R"(,"folder":"virtual_calendar","offset":0,"limit":50})" + "\n" +
          "fetch_emails {" + account + R"(,"folder":"virtual_calendar","offset":50,"limit":50})" + "\n" +
          "fetch_email_details {" + account + R"(,"folder":"virtual_calendar","uid":"g1"})" + "\n",
      provider_env(peer.base_url()));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The sender is the organizer's address, or "Google Calendar" when the event has none. The date
  // is copied from either `date` or `dateTime`.
  const std::string rows =
      R"(ok [{"id":"g1","from":"bo@example.com","subject":"Trip","date":"2026-03-01","size":"0 B"},)"
      R"({"id":"g2","from":"Google Calendar","subject":"Dentist","date":"2026-03-05T08:00:00Z","size":"0 B"}])";
  // body_text is a JSON object carried as a string, hence the second level of escaped quotes.
  EXPECT_EQ(run.out, rows + "\n" + rows + "\n" +
                         R"(ok {"body_html":null,"body_text":"{\"description\":\"Flight\",\"end\":\"2026-03-02\",)"
                         R"(\"location\":\"Gate 4\",\"start\":\"2026-03-01\"}","attachments":[]})" + "\n");
  for (const auto& r : peer.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer user-token");
  // The child's error output must not repeat the account's token or client secret.
  for (const char* secret : {"user-token", "the-client-secret"})
    EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace vo::test
