// Virtual folder rows against the stand-in: which request each (provider,
// folder) pair sends, the rows built from fixtures with wrong types and
// empty strings, the Zoho rules, and the failures.
#include <ctime>

#include <gtest/gtest.h>

#include "imap_service/providers/virtual_folders.h"
#include "support/http_standin.h"
#include "support/test_accounts.h"

namespace vo::test {
namespace {

// Folds a result into one string, so a single comparison covers both outcomes: a failure becomes
// "error: " plus its text, and success becomes the JSON of the rows. The expected strings
// therefore fix the order of rows and keys as well as the values.
std::string rows_text(const Result<std::vector<EmailPreview>>& rows) {
  if (!rows) return "error: " + rows.error_text();
  return json_text(to_json(*rows));
}

// gtest builds a new fixture for each test, so replies registered on the peer and requests it
// recorded do not carry over. SetUp must redirect the provider addresses before a test body
// fetches anything.
class VirtualRows : public ::testing::Test {
 protected:
  void SetUp() override { point_providers_at(peer.base_url()); }
  HttpStandin peer;
};

TEST_F(VirtualRows, EachFolderAsksItsProviderOrNobody) {
  // One body serves all providers because it holds an empty array under each list key they read. A
  // missing key would not do: Zoho reads report an error without their array. An empty calendar
  // list also means no event requests follow, which keeps each case at one request.
  const std::string empty_lists = R"({"value":[],"items":[],"connections":[],"calendars":[],"data":[]})";
  for (const char* path : {"/graph/v1.0/me/events", "/graph/v1.0/me/contacts", "/graph/v1.0/me/todo/lists/tasks/tasks",
                           "/graph/v1.0/me/onenote/pages", "/zoho-calendar/eu/api/v1/calendars",
                           "/zoho-contacts/eu/api/v1/contacts", "/gcal/calendar/v3/calendars/primary/events",
                           "/gtasks/tasks/v1/lists/@default/tasks", "/gpeople/v1/people/me/connections"})
    peer.on("GET", path, Reply::json(empty_lists));

  struct Case {
    std::string host;
    std::string folder;
    std::string target;  // "" for no request
  };
  // The host picks the provider, and for Zoho also the region in the path. A host naming both
  // outlook and zoho goes to Microsoft, so that match comes first. Folder names are
  // case-sensitive: "Virtual_calendar" is unknown, and an unknown pair gives an empty list, not an
  // error.
  const Case cases[] = {
      {"outlook.office365.com", "virtual_calendar", "/graph/v1.0/me/events?$select=subject,organizer,start,id"},
      {"outlook.office365.com", "virtual_contacts", "/graph/v1.0/me/contacts?$select=displayName,emailAddresses,id"},
      {"outlook.office365.com", "virtual_tasks",
       "/graph/v1.0/me/todo/lists/tasks/tasks?$select=title,createdDateTime,id"},
      {"outlook.office365.com", "virtual_journals",
       "/graph/v1.0/me/onenote/pages?$select=title,lastModifiedDateTime,id"},
      {"imap.outlook.zoho.eu", "virtual_journals",
       "/graph/v1.0/me/onenote/pages?$select=title,lastModifiedDateTime,id"},
      {"imap.zoho.eu", "virtual_calendar", "/zoho-calendar/eu/api/v1/calendars"},
      {"imap.zoho.eu", "virtual_contacts", "/zoho-contacts/eu/api/v1/contacts"},
      {"imap.zoho.eu", "virtual_tasks", ""},
      {"imap.zoho.eu", "virtual_journals", ""},
      {"imap.gmail.com", "virtual_calendar", "/gcal/calendar/v3/calendars/primary/events"},
      {"imap.gmail.com", "virtual_tasks", "/gtasks/tasks/v1/lists/@default/tasks"},
      {"imap.googlemail.com", "virtual_contacts", "/gpeople/v1/people/me/connections?personFields=names,emailAddresses"},
      {"imap.gmail.com", "virtual_journals", ""},
      {"imap.fastmail.com", "virtual_calendar", ""},
      {"imap.fastmail.com", "virtual_contacts", ""},
      {"outlook.office365.com", "virtual_notes", ""},
      {"outlook.office365.com", "Virtual_calendar", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.folder);
    // Forgets the requests of the previous case so that the count below covers this one only. The
    // replies registered before the loop are still needed afterwards.
    peer.clear();
    auto rows = fetch_virtual_previews(oauth_account(c.host), c.folder);
    EXPECT_EQ(rows_text(rows), "[]");
    auto seen = peer.requests();
    if (c.target.empty()) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    // An assertion rather than an expectation, because seen[0] would be out of range on an empty
    // list. It leaves the whole test, so later cases do not run after a failure here.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET " + c.target);
    // The same Bearer form is expected of all three providers, Zoho included.
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer user-token");
  }
}

TEST_F(VirtualRows, TokensLeaveOnlyForOAuthAccountsAndKnownRegions) {
  // Starts from an account that would be served and swaps its OAuth ids for a password. Host and
  // folder are a pair that normally sends a request, so the refusal can only come from the
  // credentials.
  ImapClient password_account = oauth_account("imap.gmail.com");
  password_account.tenant_id.reset();
  password_account.client_id.reset();
  password_account.password = "mailbox password";
  auto refused = fetch_virtual_previews(password_account, "virtual_calendar");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text(),
            "Calendar, contact, task and note folders can only be read for an account signed in with OAuth");

  auto evil = fetch_virtual_previews(oauth_account("imap.zoho.com@evil.example"), "virtual_contacts");
  ASSERT_FALSE(evil.ok());
  EXPECT_EQ(evil.error_text(), "Unknown Zoho region: com@evil.example");
  // Covers both calls above: each must be refused before anything is sent.
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(VirtualRows, MicrosoftRows) {
  // The fallback depends on type, not on emptiness. An empty subject stays empty, while the number
  // 2 becomes "(No Subject)". The second organizer has an address but no name and still shows as
  // "Unknown", and a start that is a string instead of an object leaves the date empty.
  peer.on("GET", "/graph/v1.0/me/events", Reply::json(R"({"value":[
      {"id":"e1","subject":"Standup","organizer":{"emailAddress":{"name":"Bo","address":"bo@example.com"}},
       "start":{"dateTime":"2026-01-05T09:00:00.0000000","timeZone":"UTC"}},
      {"id":"e2","subject":"","organizer":{"emailAddress":{"address":"x@example.com"}},"start":{}},
      {"subject":2,"organizer":null,"start":"2026-01-05"}]})"));
  peer.on("GET", "/graph/v1.0/me/contacts", Reply::json(R"({"value":[
      {"id":"c1","displayName":"Ann","emailAddresses":[{"name":"Ann","address":"ann@example.com"}]},
      {"id":"c2","displayName":null,"emailAddresses":[]}]})"));
  peer.on("GET", "/graph/v1.0/me/todo/lists/tasks/tasks", Reply::json(R"({"value":[
      {"id":"t1","title":"Pay","createdDateTime":"2026-01-02T10:00:00Z"},{"id":"t2","title":["x"]}]})"));
  peer.on("GET", "/graph/v1.0/me/onenote/pages", Reply::json(R"({"value":[
      {"id":"p1","title":"Notes","lastModifiedDateTime":"2026-01-03T11:00:00Z"},{"title":""}]})"));
  auto account = oauth_account("outlook.office365.com");

  // Some pieces use the delimiter x because their text contains a parenthesis followed by a quote,
  // as in "(No Subject)", which would end a plain raw string early.
  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_calendar")),
            R"([{"id":"e1","from":"Bo","subject":"Standup","date":"2026-01-05T09:00:00.0000000","size":"0 B"},)"
            R"({"id":"e2","from":"Unknown","subject":"","date":"","size":"0 B"},)"
            R"x({"id":"","from":"Unknown","subject":"(No Subject)","date":"","size":"0 B"}])x");
  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_contacts")),
            R"([{"id":"c1","from":"ann@example.com","subject":"Ann","date":"","size":"0 B"},)"
            R"({"id":"c2","from":"No Email","subject":"Unnamed","date":"","size":"0 B"}])");
  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_tasks")),
            R"([{"id":"t1","from":"To-Do","subject":"Pay","date":"2026-01-02T10:00:00Z","size":"0 B"},)"
            R"x({"id":"t2","from":"To-Do","subject":"(No Title)","date":"","size":"0 B"}])x");
  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_journals")),
            R"([{"id":"p1","from":"OneNote","subject":"Notes","date":"2026-01-03T11:00:00Z","size":"0 B"},)"
            R"({"id":"","from":"OneNote","subject":"","date":"","size":"0 B"}])");
}

TEST_F(VirtualRows, GoogleRows) {
  // The page token must not lead to a second read: the same reply would come back and repeat the
  // rows. In g3 a dateTime of the wrong type falls through to date, giving 2026-03-03.
  peer.on("GET", "/gcal/calendar/v3/calendars/primary/events", Reply::json(R"({"items":[
      {"id":"g1","summary":"Trip","organizer":{"email":"bo@example.com"},"start":{"dateTime":"2026-03-01T08:00:00Z"}},
      {"id":"g2","start":{"date":"2026-03-02"}},
      {"id":"g3","summary":null,"start":{"dateTime":5,"date":"2026-03-03"}}],"nextPageToken":"p2"})"));
  // The due date wins over the update time (k1), the update time stands in when there is none
  // (k2), and with neither the date is empty (k3).
  peer.on("GET", "/gtasks/tasks/v1/lists/@default/tasks", Reply::json(R"({"items":[
      {"id":"k1","title":"Call","due":"2026-03-04T00:00:00.000Z","updated":"2026-02-01T00:00:00.000Z"},
      {"id":"k2","title":"","updated":"2026-02-02T00:00:00.000Z"},{"id":"k3"}]})"));
  // An object where the address array belongs counts as no address. An empty names array gives
  // "Unnamed", but a present, empty displayName is kept as it is.
  peer.on("GET", "/gpeople/v1/people/me/connections", Reply::json(R"({"connections":[
      {"resourceName":"people/c1","names":[{"displayName":"Cy"}],"emailAddresses":[{"value":"cy@example.com"}]},
      {"resourceName":"people/c2","names":[],"emailAddresses":{}},{"names":[{"displayName":""}]}]})"));
  auto account = oauth_account("imap.gmail.com");

  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_calendar")),
            R"([{"id":"g1","from":"bo@example.com","subject":"Trip","date":"2026-03-01T08:00:00Z","size":"0 B"},)"
            R"x({"id":"g2","from":"Google Calendar","subject":"(No Summary)","date":"2026-03-02","size":"0 B"},)x"
            R"x({"id":"g3","from":"Google Calendar","subject":"(No Summary)","date":"2026-03-03","size":"0 B"}])x");
  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_tasks")),
            R"([{"id":"k1","from":"Google Tasks","subject":"Call","date":"2026-03-04T00:00:00.000Z","size":"0 B"},)"
            R"({"id":"k2","from":"Google Tasks","subject":"","date":"2026-02-02T00:00:00.000Z","size":"0 B"},)"
            R"x({"id":"k3","from":"Google Tasks","subject":"(No Title)","date":"","size":"0 B"}])x");
  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_contacts")),
            R"([{"id":"people/c1","from":"cy@example.com","subject":"Cy","date":"","size":"0 B"},)"
            R"({"id":"people/c2","from":"No Email","subject":"Unnamed","date":"","size":"0 B"},)"
            R"({"id":"","from":"No Email","subject":"","date":"","size":"0 B"}])");
}

TEST_F(VirtualRows, ZohoContacts) {
  // A region may have two parts: everything after "imap.zoho." is kept, so the path has "com.au"
  // and not "com".
  const std::string path = "/zoho-contacts/com.au/api/v1/contacts";
  auto account = oauth_account("imap.zoho.com.au");
  // First and last name are joined with a space and then trimmed at the ends only: " Bo " and "Yu"
  // with a trailing ideographic space give "Bo  Yu", inner double space kept. Without a name the
  // email becomes the subject. An empty, missing or non-string id is replaced by the contact's
  // zero-based position, hence "2", "3" and "4".
  peer.on("GET", path, Reply::json(R"({"data":[
      {"contact_id":"z1","first_name":"Ann","email":"ann@example.com"},
      {"contact_id":"z2","first_name":"","last_name":"Lee","email":null},
      {"contact_id":"","first_name":" Bo ","last_name":"Yu\u3000","email":"bo@example.com"},
      {"email":"only@example.com"},
      {"contact_id":7,"first_name":5}]})"));
  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_contacts")),
            R"([{"id":"z1","from":"ann@example.com","subject":"Ann","date":"","size":"Unknown"},)"
            R"({"id":"z2","from":"","subject":"Lee","date":"","size":"Unknown"},)"
            R"({"id":"2","from":"bo@example.com","subject":"Bo  Yu","date":"","size":"Unknown"},)"
            R"({"id":"3","from":"only@example.com","subject":"only@example.com","date":"","size":"Unknown"},)"
            R"({"id":"4","from":"","subject":"","date":"","size":"Unknown"}])");

  struct Case {
    Reply reply;
    std::string result;
  };
  // An empty array is a valid answer, but a missing list or one of another type is an error. An
  // HTTP failure keeps the status and the body in its text.
  const Case failures[] = {
      {Reply::json(R"({"data":[]})"), "[]"},
      {Reply::json(R"({"info":{}})"), "error: No contacts found"},
      {Reply::json(R"({"data":{}})"), "error: No contacts found"},
      {Reply::json(R"({"code":"INVALID_OAUTHTOKEN"})", 401), R"(error: HTTP status 401: {"code":"INVALID_OAUTHTOKEN"})"},
  };
  for (const auto& f : failures) {
    // Registering the path again replaces the earlier reply, which the loop relies on.
    peer.on("GET", path, f.reply);
    EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_contacts")), f.result);
  }
}

// Builds a fixed UTC instant. The tm fields count years from 1900 and months from 0, so December
// 2026 is stored as 126 and 11. timegm reads them as UTC, where mktime would apply the machine's
// time zone and shift the expected range.
std::chrono::system_clock::time_point at_utc(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST_F(VirtualRows, ZohoCalendarsOverThirtyDays) {
  const std::string base = "/zoho-calendar/com/api/v1/calendars";
  // The uids 42 and ".." must be skipped without a request: one is not a string, the other would
  // step up a level in the path.
  peer.on("GET", base, Reply::json(R"({"calendars":[{"uid":"cal 1"},{"uid":42},{"uid":"cal2"},{"uid":"cal3"},{"uid":".."}]})"));
  peer.on("GET", base + "/cal 1/events", Reply::json(R"({"events":[
      {"uid":"ev1","title":"Review","dateandtime":{"start":"20261215T090000Z","end":"x"}},
      {"title":null,"dateandtime":"20261216"}]})"));
  // The reply breaks off midway, so its event must not appear, yet cal3 after it must still be
  // read.
  Reply broken = Reply::json(R"({"events":[{"uid":"lost"}]})");
  broken.fault = Reply::Fault::CutShort;
  peer.on("GET", base + "/cal2/events", broken);
  peer.on("GET", base + "/cal3/events", Reply::json(R"({"events":[{"uid":"ev3","title":""}]})"));
  // A host without "zoho." followed by a region falls back to "com", as the base path shows.
  auto account = oauth_account("imap.zohomail.example");
  // A fixed clock makes the requested range, which is counted from now, predictable.
  const auto clock = [] { return at_utc(2026, 12, 14, 18, 40); };

  EXPECT_EQ(rows_text(fetch_virtual_previews(account, "virtual_calendar", clock)),
            R"([{"id":"ev1","from":"Zoho Calendar","subject":"Review","date":"20261215T090000Z","size":"Unknown"},)"
            R"({"id":"","from":"Zoho Calendar","subject":"No Title","date":"","size":"Unknown"},)"
            R"({"id":"ev3","from":"Zoho Calendar","subject":"","date":"","size":"Unknown"}])");
  // Thirty days from 14 December 18:40 cross the year end: 17 days reach 31 December, and 13 more
  // give 13 January 2027.
  const std::string range = R"({"start":"20261214T184000Z","end":"20270113T184000Z"})";
  const std::string encoded = "%7b%22start%22%3a%2220261214T184000Z%22%2c%22end%22%3a%2220270113T184000Z%22%7d";
  // The exact list also shows that the calendars are read in order and that the broken one is not
  // asked again.
  EXPECT_EQ(peer.targets(), (std::vector<std::string>{"GET " + base, "GET " + base + "/cal%201/events?range=" + encoded,
                                                      "GET " + base + "/cal2/events?range=" + encoded,
                                                      "GET " + base + "/cal3/events?range=" + encoded}));
  EXPECT_EQ(peer.requests()[1].query().at("range"), range);

  // A calendar whose events are refused is left out like one that breaks.
  peer.on("GET", base + "/cal2/events", Reply::json(R"({"events":[{"uid":"denied"}]})", 403));
  // Two rows from "cal 1" and one from cal3; the event in the body of the 403 reply does not
  // count.
  EXPECT_EQ(fetch_virtual_previews(account, "virtual_calendar", clock)->size(), 3u);

  struct Case {
    Reply reply;
    std::string result;
  };
  // Unlike a single calendar's events, a failed calendar list fails the whole fetch.
  const Case lists[] = {
      {Reply::json(R"({"calendars":[]})"), "[]"},
      {Reply::json(R"({"error":"none"})"), "error: No calendars found"},
      {Reply::json(R"({"error":"expired"})", 401), R"(error: HTTP status 401: {"error":"expired"})"},
      {Reply::html("<html/>"), "error: error decoding response body: "},
  };
  for (const auto& l : lists) {
    peer.on("GET", base, l.reply);
    auto text = rows_text(fetch_virtual_previews(account, "virtual_calendar", clock));
    // Only the start is compared, since the JSON parser's own message follows the decoding error.
    // "[]" still rules out rows, because a filled list starts with "[{".
    EXPECT_EQ(text.substr(0, l.result.size()), l.result) << text;
  }
}

TEST_F(VirtualRows, FailuresOfMicrosoftAndGoogleReads) {
  auto account = oauth_account("outlook.office365.com");
  const std::string path = "/graph/v1.0/me/events";
  struct Case {
    Reply reply;
    std::string result;
  };
  // A missing or mistyped list counts as empty here, where the Zoho reads report an error.
  const Case cases[] = {
      {Reply::json(R"({"error":{"code":"InvalidAuthenticationToken"}})", 401),
       R"(error: HTTP status 401: {"error":{"code":"InvalidAuthenticationToken"}})"},
      {Reply::json(R"({"@odata.context":"x"})"), "[]"},
      {Reply::json(R"({"value":{"id":"e1"}})"), "[]"},
      {Reply::html("<html>login</html>"), "error: error decoding response body: "},
  };
  for (const auto& c : cases) {
    peer.on("GET", path, c.reply);
    auto text = rows_text(fetch_virtual_previews(account, "virtual_calendar"));
    EXPECT_EQ(text.substr(0, c.result.size()), c.result) << text;
  }
  ::setenv("VANTOREL_GRAPH_URL", closed_port_url().c_str(), 1);
  // The Graph address now points at a closed port, so the connection itself fails. The switch
  // comes after the loop because those cases need the peer, and it takes effect only if the
  // address is read at fetch time.
  auto down = fetch_virtual_previews(account, "virtual_calendar");
  ASSERT_FALSE(down.ok());
  // rfind with position 0 is a starts-with test; the port after the prefix is not fixed.
  EXPECT_EQ(down.error_text().rfind("HTTP request to http://127.0.0.1:", 0), 0u) << down.error_text();
}

}  // namespace
}  // namespace vo::test
