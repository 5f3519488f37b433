/*
 * Picks the REST provider for an account, checks that its token may be used there, and makes the
 * GET requests. Callers go through rest_provider, rest_serves and check_rest_access in that order
 * before any request, since rest_get attaches the token without checking again. Failures travel as
 * Result errors from the URL through to the parsed JSON.
 */
#include "imap_service/providers/virtual_rest.h"

#include "imap_service/net/http_endpoints.h"
#include "imap_service/providers/oauth.h"

namespace vo {

// The first match wins, so the order of the tests settles a host that fits more than one.
RestProvider rest_provider(const ImapClient& account) {
  if (account.is_microsoft()) return RestProvider::Microsoft;
  if (account.is_zoho()) return RestProvider::Zoho;
  if (account.is_google_host()) return RestProvider::Google;
  return RestProvider::None;
}

bool rest_serves(RestProvider provider, const std::string& folder) {
  const bool calendar_or_contacts = folder == "virtual_calendar" || folder == "virtual_contacts";
  switch (provider) {
    case RestProvider::Microsoft:
      return calendar_or_contacts || folder == "virtual_tasks" || folder == "virtual_journals";
    case RestProvider::Zoho:
      return calendar_or_contacts;
    case RestProvider::Google:
      return calendar_or_contacts || folder == "virtual_tasks";
    case RestProvider::None:
      break;
  }
  return false;
}

Result<void> check_rest_access(const ImapClient& account, RestProvider provider) {
  if (!account.uses_xoauth2())
    return Error("Calendar, contact, task and note folders can only be read for an account signed in with OAuth");
  if (provider == RestProvider::Zoho) {
    std::string region = zoho_region_suffix(account.host);
    if (!is_known_zoho_region(region)) return Error("Unknown Zoho region: " + region);
  }
  return success();
}

Result<std::string> zoho_base(const ImapClient& account, Result<std::string> (*service)(std::string_view)) {
  return service(zoho_region_suffix(account.host));
}

Result<HttpResponse> rest_get(HttpClient& client, const Result<std::string>& url, const ImapClient& account) {
  // A URL that failed to build ends here, before the token is put into a request.
  if (!url) return url.error();
  HttpRequest request;
  request.url = *url;
  request.bearer_token = account.password;
  auto response = client.send(request);
  if (!response) return response.error();
  // Turning other statuses into errors here means rest_get_json parses only the bodies of
  // successful answers.
  if (!response->success()) return http_status_error(*response);
  return response;
}

Result<ojson> rest_get_json(HttpClient& client, const Result<std::string>& url, const ImapClient& account) {
  auto response = rest_get(client, url, account);
  if (!response) return response.error();
  return response->json();
}

}  // namespace vo
