// One virtual item as details: selected fields of the provider's answer as
// a compact JSON object with sorted keys and string values (what the page's
// preview pane and the exports take apart again), or for a Microsoft note
// the page's content as one JSON string.
#include <map>

#include "imap_service/net/http_endpoints.h"
#include "imap_service/providers/json_fields.h"
#include "imap_service/mime/mime_parts.h"
#include "imap_service/providers/virtual_folders.h"
#include "imap_service/providers/virtual_rest.h"

namespace vo {
namespace {

using Details = std::map<std::string, std::string>;  // sorted by key, as written
using DetailsOf = Details (*)(const ojson& item);

// A missing path and a value that is not a string both come out empty, so the builders below give
// their full set of keys whatever the answer lacks.
std::string text(const ojson& item, std::initializer_list<std::string_view> path) {
  return json_string(item, path).value_or("");
}

// The first path that holds a string, else empty.
std::string first_text(const ojson& item, std::initializer_list<std::string_view> a,
                       std::initializer_list<std::string_view> b) {
  // Presence decides, not content: an empty string at the first path is returned as it is and the
  // second path is not tried.
  auto v = json_string(item, a);
  return v ? *v : text(item, b);
}

// ms_event and google_event give the same four keys, and so do the two task builders and the three
// contact builders; a key changed in one has to change in its counterparts.
Details ms_event(const ojson& i) {
  return {{"description", text(i, {"body", "content"})},
          {"end", text(i, {"end", "dateTime"})},
          {"location", text(i, {"location", "displayName"})},
          {"start", text(i, {"start", "dateTime"})}};
}
// An empty businessPhones array has no first element, so the phone then comes from mobilePhone.
// website is a constant blank that keeps the keys equal to those of zoho_contact.
Details ms_contact(const ojson& i) {
  return {{"company", text(i, {"companyName"})},
          {"jobTitle", text(i, {"jobTitle"})},
          {"phone", first_text(i, {"businessPhones", kFirstElement}, {"mobilePhone"})},
          {"website", ""}};
}
Details ms_task(const ojson& i) {
  return {{"content", text(i, {"body", "content"})},
          {"due", text(i, {"dueDateTime", "dateTime"})},
          {"status", text(i, {"status"})},
          {"title", text(i, {"title"})}};
}
// Google gives a timed event a dateTime and an all-day event only a date, so both ends try
// dateTime first.
Details google_event(const ojson& i) {
  return {{"description", text(i, {"description"})},
          {"end", first_text(i, {"end", "dateTime"}, {"end", "date"})},
          {"location", text(i, {"location"})},
          {"start", first_text(i, {"start", "dateTime"}, {"start", "date"})}};
}
Details google_person(const ojson& i) {
  return {{"company", text(i, {"organizations", kFirstElement, "name"})},
          {"jobTitle", text(i, {"organizations", kFirstElement, "title"})},
          {"phone", text(i, {"phoneNumbers", kFirstElement, "value"})},
          {"website", ""}};
}
Details google_task(const ojson& i) {
  return {{"content", text(i, {"notes"})},
          {"due", text(i, {"due"})},
          {"status", text(i, {"status"})},
          {"title", text(i, {"title"})}};
}
// Takes the whole answer, since the contact is the first element of data. With data missing or
// empty, the empty object stands in and all four fields come out blank instead of the read
// failing.
Details zoho_contact(const ojson& body) {
  static const ojson kNone = ojson::object();
  const ojson* item = json_at(body, {"data", kFirstElement});
  const ojson& i = item != nullptr ? *item : kNone;
  return {{"company", text(i, {"company"})},
          {"jobTitle", text(i, {"job_title"})},
          {"phone", text(i, {"mobile"})},
          {"website", text(i, {"website"})}};
}

EmailDetails as_details(std::string body_text) {
  EmailDetails d;
  d.body_text = std::move(body_text);
  return d;
}

EmailDetails as_details(const Details& fields) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : fields) object[key] = value;
  return as_details(json_text(object));
}

// Common path of the JSON items. A URL that could not be built is carried as an error in url.url()
// and returned by rest_get before anything is sent, so callers can chain the id without checking
// it.
Result<EmailDetails> item_step(const ImapClient& account, const UrlBuilder& url, DetailsOf build) {
  HttpClient client;
  auto body = rest_get_json(client, url.url(), account);
  if (!body) return body.error();
  return as_details(build(*body));
}

// A Google person's id is its resource name ("people/c42"): each part is a
// segment of its own, so the name keeps its form and nothing in it can
// climb the path.
UrlBuilder person_url(const std::string& resource_name) {
  UrlBuilder url(google_people_url());
  url.path("/v1");
  std::size_t start = 0;
  while (true) {
    // For "people/c42" the first pass finds the slash at 6 and adds "people"; the second starts at
    // 7, finds none and adds "c42". There slash - start is a huge count, which substr cuts to the
    // rest of the name.
    auto slash = resource_name.find('/', start);
    url.segment(std::string_view(resource_name).substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return url;
}

}  // namespace

// An unserved folder ends first, then the Zoho event that needs no request, and only then comes
// the account check. It must stay ahead of the requests below, because rest_get does not make it
// itself.
Result<EmailDetails> fetch_virtual_details(const ImapClient& account, const std::string& folder,
                                           const std::string& uid) {
  const RestProvider provider = rest_provider(account);
  if (!rest_serves(provider, folder)) return as_details("{}");
  // A Zoho calendar event is described by its id alone; nothing is sent.
  if (provider == RestProvider::Zoho && folder == "virtual_calendar")
    return as_details(Details{{"description", "Exported Zoho Calendar Event"}, {"event_id", uid}});
  if (auto access = check_rest_access(account, provider); !access) return access.error();

  switch (provider) {
    case RestProvider::Microsoft: {
      // path and segment extend url in place, so only one branch may use it; each if returns.
      // rest_serves let four folders through, which leaves virtual_journals for the code after the
      // ifs.
      UrlBuilder url(graph_url());
      if (folder == "virtual_calendar") return item_step(account, url.path("/v1.0/me/events").segment(uid), ms_event);
      if (folder == "virtual_contacts")
        return item_step(account, url.path("/v1.0/me/contacts").segment(uid), ms_contact);
      if (folder == "virtual_tasks")
        return item_step(account, url.path("/v1.0/me/todo/lists/tasks/tasks").segment(uid), ms_task);
      // A note's page is HTML; it travels as one JSON string.
      HttpClient client;
      auto page = rest_get(client, url.path("/v1.0/me/onenote/pages").segment(uid).path("/content").url(), account);
      if (!page) return page.error();
      return as_details(json_text(nlohmann::json(page->text())));
    }
    case RestProvider::Zoho: {
      auto base = zoho_base(account, zoho_contacts_url);
      if (!base) return base.error();
      return item_step(account, UrlBuilder(*base).path("/api/v1/contacts").segment(uid), zoho_contact);
    }
    case RestProvider::Google:
      if (folder == "virtual_calendar")
        return item_step(account, UrlBuilder(google_calendar_url()).path("/calendar/v3/calendars/primary/events").segment(uid),
                         google_event);
      if (folder == "virtual_tasks")
        return item_step(account, UrlBuilder(google_tasks_url()).path("/tasks/v1/lists/@default/tasks").segment(uid),
                         google_task);
      // Contacts are the only folder left here. google_person reads phoneNumbers and
      // organizations, so both must be named in personFields or its fields stay blank.
      return item_step(account, person_url(uid).query("personFields=names,emailAddresses,phoneNumbers,organizations"),
                       google_person);
    case RestProvider::None:
      break;
  }
  return as_details("{}");
}

std::string wrap_virtual_as_email(const std::string& subject, std::string data, const std::string& filename,
                                  const std::string& virtual_type) {
  auto one_line = [](std::string s) {
    for (char& c : s)
      if (c == '\r' || c == '\n') c = ' ';
    return s;
  };
  // The file name sits in quoted strings (RFC 2045 / RFC 2183 parameters).
  std::string quoted_name;
  // Escaping works on the name after its line breaks are gone: a"b\c becomes a\"b\\c, and a CRLF
  // has become two spaces.
  for (char c : one_line(filename)) {
    if (c == '"' || c == '\\') quoted_name += '\\';
    quoted_name += c;
  }
  const std::string title = one_line(subject);
  std::string encoded = base64_encode(data);
  // Frees the raw bytes once they are encoded, so they are not held in memory while the message is
  // put together.
  std::string().swap(data);

  std::string out;
  out += "Subject: " + title + "\r\n";
  out += "X-Vantorel-Virtual-Type: " + one_line(virtual_type) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  // A fixed boundary is enough because no content can start a line with it: the title follows
  // fixed words on its line, and base64 has no hyphen.
  out += "Content-Type: multipart/mixed; boundary=\"boundary_v1\"\r\n";
  out += "\r\n";
  out += "--boundary_v1\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "\r\n";
  out += "This is an exported " + title + " item.\r\n";
  out += "\r\n";
  out += "--boundary_v1\r\n";
  out += "Content-Type: application/octet-stream; name=\"" + quoted_name + "\"\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "Content-Disposition: attachment; filename=\"" + quoted_name + "\"\r\n";
  out += "\r\n";
  out += encoded + "\r\n";
  out += "--boundary_v1--";
  return out;
}

}  // namespace vo
