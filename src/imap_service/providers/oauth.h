// OAuth 2.0 token requests (RFC 6749) of one account: the client-credentials
// grant at the Microsoft identity platform, which the Microsoft Graph reads
// and the Graph export use, and the refresh-token grant at the provider that
// issued the account's refresh token, which the jobs run before they sign
// in. Also the token endpoints themselves, shared with the code exchange of
// a browser sign-in.
//
// All calls block the calling thread (a task's thread) for one HTTP exchange
// with a fresh client. Nothing is logged, retried or cached.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "imap_service/imap/imap_client.h"

namespace vo {

// The Zoho region of a host: the text after the last "zoho." ("eu",
// "com.au"), "com" when the host holds no "zoho.", empty when the host ends
// in "zoho.". Whether Zoho runs that region is is_known_zoho_region's
// question.
std::string zoho_region_suffix(std::string_view host);

// A Microsoft directory (tenant) identifier as it may go into a URL: one or
// more letters, digits, "." and "-" (GUIDs, domain names, "common"), but
// not "." or "..".
bool is_valid_tenant(std::string_view tenant);

// Token endpoints. Errors: a tenant or a Zoho region that is refused, a base
// address setting that is not a URL.
Result<std::string> ms_token_url(std::string_view tenant);  // "/{tenant}/oauth2/v2.0/token"
Result<std::string> zoho_token_url(std::string_view region);  // "/oauth/v2/token"
Result<std::string> google_token_endpoint();                  // "/token"
Result<std::string> yahoo_token_endpoint();                   // "/oauth2/get_token"

// The scope of an app-only token for Microsoft Graph: the Graph address and
// "/.default".
std::string graph_default_scope();

// Client-credentials grant: an app-only access token for Microsoft Graph,
// issued for the account's tenant. The account is not changed.
// Errors, in the order checked: "Tenant ID missing", "Client ID missing",
// "Client Secret missing", "Invalid tenant ID: {}", the HTTP layer's text,
// the decoding text of a 2xx body that is not JSON, "No access_token in
// response", and "Failed to fetch token: {}" with the body of any answer
// outside 200-299.
Result<std::string> get_oauth2_token(const ImapClient& account);

// Refresh-token grant. The token goes only to the provider that issued it,
// chosen from the host: Microsoft ("outlook", "office365"; the account's
// tenant, else "common"), Zoho ("zoho", only for a known region), Google
// ("google", "gmail"), Yahoo ("yahoo", with HTTP Basic authorization when
// there is a client secret). On success the new access token replaces
// `password` and is returned; the refresh token is kept as it is.
// Errors: "Client ID missing", "Refresh Token missing", a refused tenant or
// region, "No token endpoint is known for the server {host}", the HTTP
// layer's text, the decoding text, "No access_token in refresh response",
// "Failed to refresh token: {}" (the body). On error the account is
// unchanged; callers that refresh before a job ignore a failure.
Result<std::string> refresh_oauth2_token(ImapClient& account);

}  // namespace vo
