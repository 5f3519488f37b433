// Virtual folders: the calendar, contact, task and note items of an
// account's provider, read over the provider's REST interface and shown as
// message rows ("virtual_calendar", "virtual_contacts", "virtual_tasks",
// "virtual_journals"), item details, and the wrapping of an item as a small
// MIME message so it can travel where mail is expected.
//
// The reads use the account's own access token (`password`) as bearer
// token; no token is requested or refreshed here. They are made only for
// OAuth accounts (a tenant or client id present), since a password account's
// `password` is its mailbox password, and only to the provider the host
// names: Microsoft ("outlook", "office365"), Zoho ("zoho", Zoho's own
// regions only), Google ("google", "gmail"). Any other host has no virtual
// items and nothing is sent. Item ids go into request paths percent-encoded,
// one path segment each.
//
// All calls block the calling thread (a task's thread) for their requests,
// made one after another; calls share nothing. Nothing is logged.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

// Whether a folder id names a virtual folder ("virtual_calendar", ...)
// rather than a mailbox.
inline bool is_virtual_folder(std::string_view folder) { return folder.starts_with("virtual_"); }

// The virtual folder rows an IMAP account's provider gets, in their fixed
// order: Calendar and Contacts for Google, Microsoft and Zoho hosts, Tasks
// for Google and Microsoft, Journals for Microsoft; none for other hosts.
std::vector<ImapFolder> virtual_folder_entries(const ImapClient& account);

// All four virtual folder rows, as a Graph account's list starts.
std::vector<ImapFolder> all_virtual_folder_entries();

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Every item of the virtual folder as one row, in the provider's order (only
// the first answer page; the message page's offset and limit do not apply).
// A folder the provider does not serve, and a host of no REST provider,
// give an empty list without a request. Zoho calendars: the events of the
// next 30 days (UTC, from `clock`, default the system clock) of every
// calendar; a calendar whose events cannot be read is left out.
// Errors: a password account, an unknown Zoho region, the HTTP layer's
// text, "HTTP status {}: {}" for an answer outside 200-299, the decoding
// text, "No calendars found" and "No contacts found" (Zoho answers without
// their list).
Result<std::vector<EmailPreview>> fetch_virtual_previews(const ImapClient& account, const std::string& folder,
                                                         const WallClock& clock = {});

// One item of a virtual folder by its row id. `body_text` is compact JSON
// with sorted keys and string values (for a Microsoft note: the page's
// content as one JSON string); `body_html` is null and there are no
// attachments. Folders without items give "{}" without a request, and a
// Zoho calendar event is answered from its id alone. Errors as for the rows,
// and "Invalid identifier in a request path: ..." for an id "." or "..".
Result<EmailDetails> fetch_virtual_details(const ImapClient& account, const std::string& folder,
                                           const std::string& uid);

// The item as a multipart/mixed message: headers Subject and
// X-Vantorel-Virtual-Type, a short text part, and `data` as a base64
// attachment named `filename`; CRLF line ends, no line end after the closing
// boundary. CR and LF in the subject, the file name and the virtual type
// become spaces, and quotes and backslashes in the file name are escaped,
// so no header or part can be smuggled in.
std::string wrap_virtual_as_email(const std::string& subject, std::string data, const std::string& filename,
                                  const std::string& virtual_type);

}  // namespace vo
