/*
 * Gets access tokens by posting a form to a provider's token endpoint and reading one string from
 * the JSON answer. Both grants check the account's fields first, then settle the endpoint, send
 * once and share access_token_of for the result. They differ in their effect: get_oauth2_token
 * leaves the account alone, while refresh_oauth2_token stores the new token in it.
 */
#include "imap_service/providers/oauth.h"

#include "imap_service/net/http_client.h"
#include "imap_service/net/http_endpoints.h"

namespace vo {
namespace {

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != s.npos; }

// The access token of a token answer: "access_token" when it is a JSON
// string. Nothing else of the answer is read.
Result<std::string> access_token_of(const HttpResponse& response, const char* missing) {
  auto body = response.json();
  if (!body) return body.error();
  const ojson& value = *body;
  if (value.is_object()) {
    auto it = value.find("access_token");
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return Error(missing);
}

}  // namespace

std::string zoho_region_suffix(std::string_view host) {
  static constexpr std::string_view kMarker = "zoho.";
  // For "imap.zoho.com.au" the marker is found at 5, and the text from 5 + 5 = 10 on is "com.au".
  // The search is case-sensitive.
  auto at = host.rfind(kMarker);
  if (at == std::string_view::npos) return "com";
  return std::string(host.substr(at + kMarker.size()));
}

bool is_valid_tenant(std::string_view tenant) {
  // URL handling treats "." and ".." as path steps to be resolved, so as a tenant they would
  // change the path instead of naming a directory.
  if (tenant.empty() || tenant == "." || tenant == "..") return false;
  for (char c : tenant) {
    // Spelled-out ranges keep the test independent of the locale, which isalnum is not.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> ms_token_url(std::string_view tenant) {
  if (!is_valid_tenant(tenant))
    return Error("Invalid tenant ID: " + std::string(tenant));
  return UrlBuilder(ms_login_url()).segment(tenant).path("/oauth2/v2.0/token").url();
}

Result<std::string> zoho_token_url(std::string_view region) {
  // A refused region ends here, before a token address exists to which anything could be sent.
  auto base = zoho_accounts_url(region);
  if (!base) return base.error();
  return UrlBuilder(*base).path("/oauth/v2/token").url();
}

Result<std::string> google_token_endpoint() { return UrlBuilder(google_token_url()).path("/token").url(); }

Result<std::string> yahoo_token_endpoint() { return UrlBuilder(yahoo_login_url()).path("/oauth2/get_token").url(); }

// Built from graph_url(), the same base as the mail requests, so the token's scope and the address
// it is used on change together.
std::string graph_default_scope() { return graph_url() + "/.default"; }

Result<std::string> get_oauth2_token(const ImapClient& account) {
  if (!account.tenant_id) return Error("Tenant ID missing");
  if (!account.client_id) return Error("Client ID missing");
  if (!account.client_secret) return Error("Client Secret missing");
  auto url = ms_token_url(*account.tenant_id);
  if (!url) return url.error();

  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.url = *url;
  // An app-only token is accepted by Microsoft Graph only when it was issued
  // for Graph itself.
  request.form = {{"client_id", *account.client_id},
                  {"scope", graph_default_scope()},
                  {"client_secret", *account.client_secret},
                  {"grant_type", "client_credentials"}};
  auto response = http_send(request);
  if (!response) return response.error();
  // The status is tested before the body is decoded, so the provider's own error text reaches the
  // caller even when it is not JSON.
  if (!response->success()) return Error("Failed to fetch token: " + response->text());
  return access_token_of(*response, "No access_token in response");
}

Result<std::string> refresh_oauth2_token(ImapClient& account) {
  if (!account.client_id) return Error("Client ID missing");
  if (!account.refresh_token) return Error("Refresh Token missing");

  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.form = {{"client_id", *account.client_id},
                  {"refresh_token", *account.refresh_token},
                  {"grant_type", "refresh_token"}};
  // The secret is optional here, unlike in get_oauth2_token, since OAuth public clients refresh
  // without one.
  if (account.client_secret) request.form.emplace_back("client_secret", *account.client_secret);

  const std::string& host = account.host;
  // Starts as an error that a matching branch replaces; a host that matches none keeps it and
  // returns below, before the refresh token is sent. The first match wins, so the order of the
  // branches counts.
  Result<std::string> url = Error("No token endpoint is known for the server " + host);
  if (account.is_microsoft()) {
    url = ms_token_url(account.tenant_id.value_or("common"));
  } else if (account.is_zoho()) {
    url = zoho_token_url(zoho_region_suffix(host));
  } else if (account.is_google_host()) {
    url = google_token_endpoint();
  } else if (contains(host, "yahoo")) {
    url = yahoo_token_endpoint();
    if (account.client_secret) request.basic_auth = {{*account.client_id, *account.client_secret}};
  }
  if (!url) return url.error();
  request.url = *url;

  auto response = http_send(request);
  if (!response) return response.error();
  if (!response->success()) return Error("Failed to refresh token: " + response->text());
  auto token = access_token_of(*response, "No access_token in refresh response");
  if (token) account.password = *token;
  return token;
}

}  // namespace vo
