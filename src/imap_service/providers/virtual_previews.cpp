// The rows of the virtual folders. Each provider answers a list under its
// own array key; each element becomes one row (none is filtered out), with
// the provider's texts where they are JSON strings and fixed defaults
// elsewhere.
#include <ctime>

#include "imap_service/net/http_endpoints.h"
#include "imap_service/providers/json_fields.h"
#include "imap_service/providers/virtual_folders.h"
#include "imap_service/providers/virtual_rest.h"

namespace vo {
namespace {

using RowOf = EmailPreview (*)(const ojson& item);

// The fallback covers a missing or non-string value only; a title that is present but empty stays
// empty.
std::string text(const ojson& item, std::initializer_list<std::string_view> path, const char* fallback) {
  return json_string(item, path).value_or(fallback);
}

// The values fill EmailPreview by position, so their order must follow its declaration. The first
// is the row id, which comes back as the uid of fetch_virtual_details; the same holds for the
// builders below.
EmailPreview ms_event(const ojson& i) {
  return {text(i, {"id"}, ""), text(i, {"organizer", "emailAddress", "name"}, "Unknown"),
          text(i, {"subject"}, "(No Subject)"), text(i, {"start", "dateTime"}, ""), "0 B"};
}
EmailPreview ms_contact(const ojson& i) {
  return {text(i, {"id"}, ""), text(i, {"emailAddresses", kFirstElement, "address"}, "No Email"),
          text(i, {"displayName"}, "Unnamed"), "", "0 B"};
}
EmailPreview ms_task(const ojson& i) {
  return {text(i, {"id"}, ""), "To-Do", text(i, {"title"}, "(No Title)"), text(i, {"createdDateTime"}, ""), "0 B"};
}
EmailPreview ms_note(const ojson& i) {
  return {text(i, {"id"}, ""), "OneNote", text(i, {"title"}, "(No Title)"), text(i, {"lastModifiedDateTime"}, ""),
          "0 B"};
}
// The second choice for the date is another path, not a constant, so it cannot go through text. An
// all-day event has only start.date.
EmailPreview google_event(const ojson& i) {
  auto date = json_string(i, {"start", "dateTime"});
  if (!date) date = json_string(i, {"start", "date"});
  return {text(i, {"id"}, ""), text(i, {"organizer", "email"}, "Google Calendar"),
          text(i, {"summary"}, "(No Summary)"), date.value_or(""), "0 B"};
}
EmailPreview google_task(const ojson& i) {
  auto date = json_string(i, {"due"});
  if (!date) date = json_string(i, {"updated"});
  return {text(i, {"id"}, ""), "Google Tasks", text(i, {"title"}, "(No Title)"), date.value_or(""), "0 B"};
}
// The row id is the resource name, slash included; person_url in the details code splits it into
// path segments again.
EmailPreview google_person(const ojson& i) {
  return {text(i, {"resourceName"}, ""), text(i, {"emailAddresses", kFirstElement, "value"}, "No Email"),
          text(i, {"names", kFirstElement, "displayName"}, "Unnamed"), "", "0 B"};
}
EmailPreview zoho_event(const ojson& i) {
  return {text(i, {"uid"}, ""), "Zoho Calendar", text(i, {"title"}, "No Title"), text(i, {"dateandtime", "start"}, ""),
          "Unknown"};
}

// An answer without the array gives no rows and no error. The Zoho reads check for their list
// themselves first, because there its absence is an error.
std::vector<EmailPreview> rows_of(const ojson& body, std::string_view array_key, RowOf row) {
  std::vector<EmailPreview> rows;
  if (const ojson* items = json_array(body, array_key))
    for (const ojson& item : *items) rows.push_back(row(item));
  return rows;
}

// One GET of a list on a Microsoft or Google service.
Result<std::vector<EmailPreview>> list_step(const ImapClient& account, const UrlBuilder& url,
                                            std::string_view array_key, RowOf row) {
  // Makes a single request; a link to a further page in the answer is not followed.
  HttpClient client;
  auto body = rest_get_json(client, url.url(), account);
  if (!body) return body.error();
  return rows_of(*body, array_key, row);
}

// These are the code points with Unicode's White_Space property. The zero width space 0x200B is
// not among them and so is not trimmed.
bool is_blank(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Strips Unicode white space (in UTF-8) from both ends.
std::string trim_unicode(const std::string& s) {
  // Reads the character at i and sets len to its byte count, taken from the lead byte. E3 80 80
  // has length 3 and gives 3, then 0xC0, then 0x3000, which is blank. A sequence cut off by the
  // end of the string counts as one non-blank byte, so it is kept, and len is at least 1, so the
  // loops below always advance.
  auto decode_at = [&](std::size_t i, std::size_t& len) -> char32_t {
    auto c = static_cast<unsigned char>(s[i]);
    len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len > s.size()) {
      len = 1;
      return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return cp;
  };
  std::size_t begin = 0;
  std::size_t len = 0;
  while (begin < s.size() && is_blank(decode_at(begin, len))) begin += len;
  // Walks forward because a UTF-8 length is known from the lead byte; end moves past each
  // non-blank character and so stops after the last one. " Ann Lee  " gives begin 1 and end 8,
  // hence the 7 bytes "Ann Lee". A string of blanks only leaves end at begin and gives an empty
  // result.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size(); i += len)
    if (!is_blank(decode_at(i, len))) end = i + len;
  return s.substr(begin, end - begin);
}

Result<std::vector<EmailPreview>> zoho_contacts(const ImapClient& account) {
  HttpClient client;
  auto base = zoho_base(account, zoho_contacts_url);
  if (!base) return base.error();
  auto body = rest_get_json(client, UrlBuilder(*base).path("/api/v1/contacts").url(), account);
  if (!body) return body.error();
  const ojson* data = json_array(*body, "data");
  // An empty data array passes this test and gives an empty list; only a missing one is an error.
  if (data == nullptr) return Error("No contacts found");

  std::vector<EmailPreview> rows;
  for (std::size_t i = 0; i < data->size(); ++i) {
    const ojson& item = (*data)[i];
    // Treats an empty string like a missing one, so that the fallbacks for the name and the id
    // apply to both.
    auto non_empty = [&](const char* key) {
      auto v = json_string(item, {key});
      return v && !v->empty() ? v : std::nullopt;
    };
    std::string email = text(item, {"email"}, "");
    auto first = non_empty("first_name");
    auto last = non_empty("last_name");
    // With only a last name "Lee" this gives " Lee", and the trim below removes the space. With
    // neither name the email address serves, which may be empty itself.
    std::string name = first || last ? first.value_or("") + " " + last.value_or("") : email;
    rows.push_back({non_empty("contact_id").value_or(std::to_string(i)), email, trim_unicode(name), "", "Unknown"});
  }
  return rows;
}

// Gives the compact UTC form, such as eight digits, T, six digits and Z: 16 characters for a
// four-digit year, well within the buffer. gmtime_r fills the local tm, so threads do not share a
// result.
std::string utc_stamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
  return out;
}

Result<std::vector<EmailPreview>> zoho_calendars(const ImapClient& account, const WallClock& clock) {
  auto base = zoho_base(account, zoho_calendar_url);
  if (!base) return base.error();
  // One client for the list and every calendar's events.
  HttpClient client;
  auto body = rest_get_json(client, UrlBuilder(*base).path("/api/v1/calendars").url(), account);
  if (!body) return body.error();
  const ojson* calendars = json_array(*body, "calendars");
  if (calendars == nullptr) return Error("No calendars found");

  // An empty std::function would throw when called, so the system clock takes its place here.
  auto now = clock ? clock : WallClock(std::chrono::system_clock::now);
  const std::string start = utc_stamp(now());
  // 2592000 seconds are 30 days of 86400 seconds.
  const std::string end = utc_stamp(now() + std::chrono::seconds(2592000));
  // Made once before the loop, so each calendar is asked for the same span however long the
  // requests take.
  const std::string range = json_text(ojson{{"start", start}, {"end", end}});

  // If every calendar is left out below, the result is an empty list, not an error.
  std::vector<EmailPreview> rows;
  for (const ojson& calendar : *calendars) {
    auto uid = json_string(calendar, {"uid"});
    if (!uid) continue;
    auto url = UrlBuilder(*base).path("/api/v1/calendars").segment(*uid).path("/events").param("range", range);
    // A calendar whose events cannot be read is left out; the others count.
    auto events = rest_get_json(client, url.url(), account);
    if (!events) continue;
    for (auto& row : rows_of(*events, "events", zoho_event)) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// An unserved folder is answered before the account check, so it gives an empty list even for a
// password account. After rest_serves, the last return of each provider can rely on the one folder
// still possible.
Result<std::vector<EmailPreview>> fetch_virtual_previews(const ImapClient& account, const std::string& folder,
                                                         const WallClock& clock) {
  const RestProvider provider = rest_provider(account);
  if (!rest_serves(provider, folder)) return std::vector<EmailPreview>{};
  if (auto access = check_rest_access(account, provider); !access) return access.error();

  switch (provider) {
    case RestProvider::Microsoft: {
      // Each $select names just the fields its row builder reads. A builder that starts to read
      // another field needs it added here, or the row shows the fallback.
      UrlBuilder url(graph_url());
      if (folder == "virtual_calendar")
        return list_step(account, url.path("/v1.0/me/events").query("$select=subject,organizer,start,id"), "value",
                         ms_event);
      if (folder == "virtual_contacts")
        return list_step(account, url.path("/v1.0/me/contacts").query("$select=displayName,emailAddresses,id"),
                         "value", ms_contact);
      if (folder == "virtual_tasks")
        return list_step(account,
                         url.path("/v1.0/me/todo/lists/tasks/tasks").query("$select=title,createdDateTime,id"),
                         "value", ms_task);
      return list_step(account, url.path("/v1.0/me/onenote/pages").query("$select=title,lastModifiedDateTime,id"),
                       "value", ms_note);
    }
    case RestProvider::Zoho:
      return folder == "virtual_calendar" ? zoho_calendars(account, clock) : zoho_contacts(account);
    case RestProvider::Google:
      if (folder == "virtual_calendar")
        return list_step(account, UrlBuilder(google_calendar_url()).path("/calendar/v3/calendars/primary/events"),
                         "items", google_event);
      if (folder == "virtual_tasks")
        return list_step(account, UrlBuilder(google_tasks_url()).path("/tasks/v1/lists/@default/tasks"), "items",
                         google_task);
      return list_step(account,
                       UrlBuilder(google_people_url())
                           .path("/v1/people/me/connections")
                           .query("personFields=names,emailAddresses"),
                       "connections", google_person);
    case RestProvider::None:
      break;
  }
  return std::vector<EmailPreview>{};
}

}  // namespace vo
