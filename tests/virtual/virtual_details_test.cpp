// Virtual item details against the stand-in, and the wrapping of an item as
// a message, byte for byte.
#include <algorithm>

#include <gtest/gtest.h>

#include "imap_service/providers/virtual_folders.h"
#include "support/http_standin.h"
#include "support/test_accounts.h"

namespace vo::test {
namespace {

// Folds success, failure and a missing body into one string, so a single comparison covers them
// and a failure prints its reason.
std::string body_of(const Result<EmailDetails>& details) {
  if (!details) return "error: " + details.error_text();
  return details->body_text.value_or("(null)");
}

// GoogleTest builds a new fixture for each test, so routes and recorded requests don't carry over.
// The provider addresses must be set before a fetch, which SetUp ensures.
class VirtualDetails : public ::testing::Test {
 protected:
  void SetUp() override { point_providers_at(peer.base_url()); }
  HttpStandin peer;
};

TEST_F(VirtualDetails, EachStepReadsItsItemAndPicksItsFields) {
  struct Case {
    std::string host;
    std::string folder;
    std::string uid;
    std::string path;    // as routed (decoded); "" when nothing may be sent
    // Differs from the routed path when the uid needs escaping: "AAMk=/x" is sent as AAMk%3d%2fx,
    // because a plain slash would start another path segment. The slash in "people/c42" is kept,
    // as it belongs to that resource name.
    std::string target;  // as sent
    std::string answer;
    // Keys come out in alphabetical order, and a field that is absent, null or of the wrong type
    // becomes "" instead of being left out.
    std::string body_text;
  };
  // The answers probe which source field wins. A Graph event's time comes from `dateTime` alone,
  // so one with only `date` gives "", while a Google event takes `dateTime` first and falls back
  // to `date`. A Graph contact uses its first business phone, and the mobile number only when that
  // list is empty. A numeric task status of 2 reads as "". Zoho contacts arrive in a `data` array
  // whose first entry is used, and an empty array still yields all four keys.
  const Case cases[] = {
      {"outlook.office365.com", "virtual_calendar", "AAMk=/x", "/graph/v1.0/me/events/AAMk=/x",
       "/graph/v1.0/me/events/AAMk%3d%2fx",
       R"({"start":{"dateTime":"2026-01-05T09:00:00.0000000"},"end":{"dateTime":"2026-01-05T10:00:00.0000000"},)"
       R"("location":{"displayName":"Room 4"},"body":{"contentType":"text","content":"Agenda \"Q1\"\n"}})",
       R"({"description":"Agenda \"Q1\"\n","end":"2026-01-05T10:00:00.0000000","location":"Room 4",)"
       R"("start":"2026-01-05T09:00:00.0000000"})"},
      {"outlook.office365.com", "virtual_calendar", "gone", "/graph/v1.0/me/events/gone", "/graph/v1.0/me/events/gone",
       R"({"start":{"date":"2026-01-05"},"location":null,"body":{"content":7}})",
       R"({"description":"","end":"","location":"","start":""})"},
      {"outlook.office365.com", "virtual_contacts", "c1", "/graph/v1.0/me/contacts/c1", "/graph/v1.0/me/contacts/c1",
       R"({"companyName":"Acme","jobTitle":"","businessPhones":[],"mobilePhone":"555-0100","businessHomePage":"x"})",
       R"({"company":"Acme","jobTitle":"","phone":"555-0100","website":""})"},
      {"outlook.office365.com", "virtual_contacts", "c2", "/graph/v1.0/me/contacts/c2", "/graph/v1.0/me/contacts/c2",
       R"({"businessPhones":["555-0199","555-0198"],"mobilePhone":"555-0100","companyName":null})",
       R"({"company":"","jobTitle":"","phone":"555-0199","website":""})"},
      {"outlook.office365.com", "virtual_tasks", "t1", "/graph/v1.0/me/todo/lists/tasks/tasks/t1",
       "/graph/v1.0/me/todo/lists/tasks/tasks/t1",
       R"({"title":"Pay","status":2,"body":{"content":"rent"},"dueDateTime":{"dateTime":"2026-02-01T00:00:00"}})",
       R"({"content":"rent","due":"2026-02-01T00:00:00","status":"","title":"Pay"})"},
      {"imap.gmail.com", "virtual_calendar", "g1", "/gcal/calendar/v3/calendars/primary/events/g1",
       "/gcal/calendar/v3/calendars/primary/events/g1",
       R"({"summary":"x","description":"Flight","location":"","start":{"date":"2026-03-01"},)"
       R"("end":{"dateTime":"2026-03-02T10:00:00Z","date":"2026-03-02"}})",
       R"({"description":"Flight","end":"2026-03-02T10:00:00Z","location":"","start":"2026-03-01"})"},
      {"imap.gmail.com", "virtual_tasks", "k1", "/gtasks/tasks/v1/lists/@default/tasks/k1",
       "/gtasks/tasks/v1/lists/@default/tasks/k1", R"({"title":"Call","notes":"Bo","status":"needsAction","due":null})",
       R"({"content":"Bo","due":"","status":"needsAction","title":"Call"})"},
      {"imap.gmail.com", "virtual_contacts", "people/c42", "/gpeople/v1/people/c42",
       "/gpeople/v1/people/c42?personFields=names,emailAddresses,phoneNumbers,organizations",
       R"({"organizations":[{"name":"Acme","title":"CTO"}],"phoneNumbers":[{"value":"555-0101"}],"urls":[{"value":"u"}]})",
       R"({"company":"Acme","jobTitle":"CTO","phone":"555-0101","website":""})"},
      {"imap.zoho.eu", "virtual_contacts", "z1", "/zoho-contacts/eu/api/v1/contacts/z1",
       "/zoho-contacts/eu/api/v1/contacts/z1",
       R"({"data":[{"company":"Acme","job_title":"Dev","mobile":"555-0102","website":"acme.example"},{"company":"no"}]})",
       R"({"company":"Acme","jobTitle":"Dev","phone":"555-0102","website":"acme.example"})"},
      {"imap.zoho.eu", "virtual_contacts", "z2", "/zoho-contacts/eu/api/v1/contacts/z2",
       "/zoho-contacts/eu/api/v1/contacts/z2", R"({"data":[]})",
       R"({"company":"","jobTitle":"","phone":"","website":""})"},
      {"imap.zoho.eu", "virtual_calendar", "7781", "", "", "",
       R"({"description":"Exported Zoho Calendar Event","event_id":"7781"})"},
      {"imap.gmail.com", "virtual_journals", "j", "", "", "", "{}"},
      {"imap.zoho.eu", "virtual_tasks", "t", "", "", "", "{}"},
      {"outlook.office365.com", "virtual_notes", "n", "", "", "", "{}"},
      {"imap.fastmail.com", "virtual_calendar", "e", "", "", "", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.folder + " " + c.uid);
    peer.clear();
    if (!c.path.empty()) peer.on("GET", c.path, Reply::json(c.answer));
    // The account has a client id but no tenant id, and that is enough for the Graph routes here.
    auto details = fetch_virtual_details(oauth_account(c.host), c.folder, c.uid);
    EXPECT_EQ(body_of(details), c.body_text);
    auto seen = peer.requests();
    // These rows must be answered locally: the Zoho calendar with a fixed description and the uid,
    // the other combinations with an empty object.
    if (c.path.empty()) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    // Must be an ASSERT, since the next lines index the first request.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, c.target);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer user-token");
  }
}

TEST_F(VirtualDetails, ANoteTravelsAsOneJsonString) {
  peer.on("GET", "/graph/v1.0/me/onenote/pages/p1/content", Reply::html("<html>\n</html>"));
  auto details = fetch_virtual_details(oauth_account("outlook.office365.com"), "virtual_journals", "p1");
  ASSERT_TRUE(details.ok()) << details.error_text();
  // The page's HTML is encoded as a JSON string to become body_text, and writing the record
  // encodes it again, so the newline shows as \\n here.
  EXPECT_EQ(json_text(to_json(*details)), R"({"body_html":null,"body_text":"\"<html>\\n</html>\"","attachments":[]})");
  // The page has 14 characters; its newline becomes the two characters \n, which makes 15, and the
  // surrounding quotes make 17.
  EXPECT_EQ(details->body_text->size(), 17u);

  // Registering the same path again replaces the earlier answer, so the next fetch meets the 404.
  peer.on("GET", "/graph/v1.0/me/onenote/pages/p1/content", Reply::json(R"({"error":{"code":"20102"}})", 404));
  EXPECT_EQ(body_of(fetch_virtual_details(oauth_account("outlook.office365.com"), "virtual_journals", "p1")),
            R"(error: HTTP status 404: {"error":{"code":"20102"}})");
}

TEST_F(VirtualDetails, RefusedBeforeAnythingIsSent) {
  ImapClient password_account = oauth_account("outlook.office365.com");
  // The helper sets no tenant id, so dropping the client id leaves an account with no OAuth field
  // at all.
  password_account.client_id.reset();
  // For the second host, the text behind "imap.zoho." is taken as the region. It must match a
  // known one, or it could steer the request to a different server.
  const std::pair<ImapClient, std::string> refusals[] = {
      {password_account, "Calendar, contact, task and note folders can only be read for an account signed in with OAuth"},
      {oauth_account("imap.zoho.com@evil.example"), "Unknown Zoho region: com@evil.example"},
  };
  for (const auto& [account, error] : refusals)
    EXPECT_EQ(body_of(fetch_virtual_details(account, "virtual_contacts", "c1")), "error: " + error);

  // Dot segments would be resolved as path steps and reach another resource. "people/.." shows
  // that each part of a name with a slash is checked, not just the whole.
  const std::pair<std::string, std::string> bad_ids[] = {
      {"virtual_calendar", ".."}, {"virtual_tasks", "."}, {"virtual_contacts", "people/.."}};
  for (const auto& [folder, uid] : bad_ids) {
    auto details = fetch_virtual_details(oauth_account("imap.gmail.com"), folder, uid);
    // rfind with position 0 can only match at the start, so this is a prefix test that leaves the
    // rest of the message open.
    EXPECT_EQ(body_of(details).rfind("error: Invalid identifier in a request path", 0), 0u) << uid;
  }
  // Has to come before the 403 case, which does send a request.
  EXPECT_TRUE(peer.requests().empty());

  peer.on("GET", "/graph/v1.0/me/contacts/c1", Reply::json(R"({"error":"denied"})", 403));
  EXPECT_EQ(body_of(fetch_virtual_details(oauth_account("outlook.office365.com"), "virtual_contacts", "c1")),
            R"(error: HTTP status 403: {"error":"denied"})");
}

TEST(WrapVirtualItem, ByteForByte) {
  // "YWJj" is "abc" in base64. The closing boundary ends the text without a line break.
  EXPECT_EQ(wrap_virtual_as_email("Exported Item", "abc", "item.txt", "virtual_tasks"),
            "Subject: Exported Item\r\n"
            "X-Vantorel-Virtual-Type: virtual_tasks\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"boundary_v1\"\r\n"
            "\r\n"
            "--boundary_v1\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "\r\n"
            "This is an exported Exported Item item.\r\n"
            "\r\n"
            "--boundary_v1\r\n"
            "Content-Type: application/octet-stream; name=\"item.txt\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"item.txt\"\r\n"
            "\r\n"
            "YWJj\r\n"
            "--boundary_v1--");

  std::string empty = wrap_virtual_as_email("E", "", "e.json", "virtual_calendar");
  // The 21 characters are three line breaks (6) and the closing boundary (15). The breaks end the
  // last part header, the blank line and an empty data line, so empty content still keeps its
  // line.
  EXPECT_EQ(empty.substr(empty.size() - 21), "\r\n\r\n\r\n--boundary_v1--");
}

TEST(WrapVirtualItem, OutsideTextCannotAddHeadersOrParts) {
  // Line breaks are planted in the title, file name and type. Each CR and each LF turns into one
  // space, so "\r\n" leaves two spaces and the lone "\n" in the type leaves one.
  std::string wrapped = wrap_virtual_as_email("Meeting\r\nBcc: x@evil.example", "d",
                                              "a\"; x=\"y\r\n--boundary_v1\\.ics", "virtual_calendar\nX-Injected: 1");
  EXPECT_NE(wrapped.find("Subject: Meeting  Bcc: x@evil.example\r\n"), std::string::npos);
  EXPECT_NE(wrapped.find("This is an exported Meeting  Bcc: x@evil.example item.\r\n"), std::string::npos);
  EXPECT_NE(wrapped.find("X-Vantorel-Virtual-Type: virtual_calendar X-Injected: 1\r\n"), std::string::npos);
  // Inside the quoted file name, quotes and backslashes gain a backslash, so the value can't end
  // early and start a new parameter. The boundary text stays but no longer begins a line, so it
  // doesn't split the message.
  EXPECT_NE(wrapped.find("filename=\"a\\\"; x=\\\"y  --boundary_v1\\\\.ics\"\r\n"), std::string::npos);
  // Still the 17 lines of the form, every line break the form's own.
  EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\n'), 16);
  EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\r'), 16);
}

}  // namespace
}  // namespace vo::test
