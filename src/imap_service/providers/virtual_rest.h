// What the virtual-folder reads share: which REST provider serves an
// account, the checks made before its token leaves the process, and one GET
// of a JSON answer. Internal to virtual_previews.cpp and virtual_details.cpp.
#pragma once

#include <string>

#include "common/json_text.h"
#include "common/result.h"
#include "imap_service/net/http_client.h"
#include "imap_service/imap/imap_client.h"

namespace vo {

enum class RestProvider { None, Microsoft, Zoho, Google };

// Microsoft for "outlook"/"office365", else Zoho for "zoho", else Google for
// "google"/"gmail", else None.
RestProvider rest_provider(const ImapClient& account);

// Whether the provider has items in that virtual folder: Microsoft all four,
// Zoho "virtual_calendar" and "virtual_contacts", Google those two and
// "virtual_tasks".
bool rest_serves(RestProvider provider, const std::string& folder);

// Nothing when the account may send its token to `provider`: an OAuth
// account (tenant or client id present), and for Zoho a known region.
Result<void> check_rest_access(const ImapClient& account, RestProvider provider);

// The base URL of the account's regional Zoho service (checked region).
Result<std::string> zoho_base(const ImapClient& account, Result<std::string> (*service)(std::string_view));

// GET `url` with the account's token through `client`; an answer outside
// 200-299 is an error ("HTTP status {}: {}").
Result<HttpResponse> rest_get(HttpClient& client, const Result<std::string>& url, const ImapClient& account);
// The same, with the body read as JSON.
Result<ojson> rest_get_json(HttpClient& client, const Result<std::string>& url, const ImapClient& account);

}  // namespace vo
