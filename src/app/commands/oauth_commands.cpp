// exchange_oauth_token: the last step of a browser sign-in. The page got an
// authorization code through the application's URL scheme; the host trades
// it at the provider's token endpoint (RFC 6749 section 4.1.3) and hands the
// provider's JSON answer back unchanged, a refusal included: the page reads
// the tokens or the "error" member itself. Nothing of the answer is kept or
// logged.
#include "app/commands/commands.h"

#include "imap_service/net/http_client.h"
#include "imap_service/providers/oauth.h"

namespace vo {
namespace {

// The Zoho region of a provider value "zoho:{region}[:...]".
std::string zoho_region_of(const std::string& provider) {
  std::string rest = provider.substr(provider.find(':') + 1);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

Result<ojson> cmd_exchange_oauth_token(CommandContext&, OAuthExchangeArgs args) {
  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.form = {{"client_id", args.client_id},
                  {"code", args.code},
                  {"redirect_uri", args.redirect_uri},
                  {"grant_type", "authorization_code"}};
  if (args.client_secret) request.form.emplace_back("client_secret", *args.client_secret);
  // PKCE (RFC 7636): the verifier of the challenge the sign-in started with.
  if (args.code_verifier) request.form.emplace_back("code_verifier", *args.code_verifier);

  Result<std::string> url = Error("");
  if (args.provider == "office365") {
    url = ms_token_url(args.tenant_id.value_or("common"));
  } else if (args.provider.rfind("zoho:", 0) == 0) {
    url = zoho_token_url(zoho_region_of(args.provider));
  } else if (args.provider == "yahoo") {
    url = yahoo_token_endpoint();
    if (args.client_secret) request.basic_auth = {{args.client_id, *args.client_secret}};
  } else {
    url = google_token_endpoint();
  }
  if (!url) return url.error();
  request.url = *url;

  auto response = http_send(request);
  if (!response) return response.error();
  // Whatever the status: a refusal is a JSON answer the page understands.
  return response->json();
}

}  // namespace vo
