/*
 * Turns one mailbox's folders and messages into the program's own records through Microsoft Graph.
 * The address builders stack: each of them starts from graph_user_url and appends its own path and
 * query. The folder, page and MIME readers hand such an address to graph_get, which adds the
 * bearer token, and then map the JSON or pass the raw bytes on. No state is kept between calls, so
 * each read stands alone and asks for its own token.
 */
#include "imap_service/providers/graph_mail.h"

#include <spdlog/spdlog.h>

#include "imap_service/net/http_client.h"
#include "imap_service/net/http_endpoints.h"
#include "imap_service/providers/json_fields.h"
#include "imap_service/mime/mime_parts.h"
#include "imap_service/providers/oauth.h"
#include "imap_service/providers/virtual_folders.h"

namespace vo {

UrlBuilder graph_user_url(const ImapClient& account) {
  UrlBuilder url(graph_url());
  url.path("/v1.0/users").segment(account.username);
  return url;
}

UrlBuilder graph_folders_url(const ImapClient& account) {
  auto url = graph_user_url(account);
  url.path("/mailFolders").query("$select=displayName,id,totalItemCount");
  return url;
}

// Fixed text goes through path() and the caller's folder id through segment(), so a "/" inside an
// id cannot start a new path step. `select` is put into the query as given.
UrlBuilder graph_messages_url(const ImapClient& account, const std::string& folder, std::string_view select) {
  auto url = graph_user_url(account);
  url.path("/mailFolders").segment(folder).path("/messages").query("$select=" + std::string(select));
  return url;
}

UrlBuilder graph_message_mime_url(const ImapClient& account, const std::string& id) {
  auto url = graph_user_url(account);
  url.path("/messages").segment(id).path("/$value");
  return url;
}

// Changes the caller's builder and returns that same object, so the builder must outlive the use
// of the result. With skip 50 and top 25 it adds "$skip=50&$top=25", the third page of 25 rows.
UrlBuilder& graph_page(UrlBuilder& url, std::uint32_t skip, std::uint32_t top) {
  return url.query("$skip=" + std::to_string(skip)).query("$top=" + std::to_string(top));
}

// The token comes first, so when both the token and the address fail, the caller sees the token's
// error.
Result<HttpResponse> graph_get(const ImapClient& account, const UrlBuilder& url) {
  auto token = get_oauth2_token(account);
  if (!token) return token.error();
  auto target = url.url();
  if (!target) return target.error();
  HttpRequest request;
  request.url = *target;
  request.bearer_token = *token;
  return http_send(request);
}

Result<std::vector<ImapFolder>> fetch_ms_graph_folders(const ImapClient& account) {
  auto response = graph_get(account, graph_folders_url(account));
  if (!response) return response.error();
  if (!response->success())
    spdlog::warn("Microsoft Graph answered the folder list with HTTP status {}; only the virtual folders are listed",
                 response->status);
  auto body = response->json();
  if (!body) return body.error();

  std::vector<ImapFolder> folders = all_virtual_folder_entries();
  // The status plays no part from here on: an error object without a "value" array skips the loop
  // and leaves the virtual folders as the whole list.
  if (const ojson* items = json_array(*body, "value")) {
    for (const ojson& item : *items) {
      // The members are filled by position, so their order must match ImapFolder. A count above
      // 4294967295 also becomes 0, because json_u32 refuses it.
      folders.push_back({json_string(item, {"id"}).value_or(""), json_string(item, {"displayName"}).value_or(""),
                         json_u32(item, "totalItemCount").value_or(0), "/"});
    }
  }
  return folders;
}

Result<std::vector<EmailPreview>> fetch_ms_graph_emails(const ImapClient& account, const std::string& folder,
                                                        std::uint32_t offset, std::uint32_t limit) {
  auto url = graph_messages_url(account, folder, "subject,from,receivedDateTime,id,size");
  auto response = graph_get(account, graph_page(url, offset, limit));
  if (!response) return response.error();
  // Must come before the body is read: a JSON error object has no "value" array and would
  // otherwise pass for an empty folder.
  if (!response->success()) return http_status_error(*response);
  auto body = response->json();
  if (!body) return body.error();

  std::vector<EmailPreview> rows;
  if (const ojson* items = json_array(*body, "value")) {
    for (const ojson& item : *items) {
      // The defaults replace a missing or mistyped member only; a subject sent as "" stays empty.
      rows.push_back({json_string(item, {"id"}).value_or(""),
                      json_string(item, {"from", "emailAddress", "address"}).value_or("Unknown"),
                      json_string(item, {"subject"}).value_or("(No Subject)"),
                      json_string(item, {"receivedDateTime"}).value_or(""),
                      std::to_string(json_u64(item, "size").value_or(0)) + " B"});
    }
  }
  return rows;
}

Result<std::string> fetch_ms_graph_message_mime(const ImapClient& account, const std::string& uid) {
  auto response = graph_get(account, graph_message_mime_url(account, uid));
  if (!response) return response.error();
  if (!response->success()) return http_status_error(*response);
  // The explicit move is needed because a member of a local is not moved by a plain return;
  // without it the whole message would be copied.
  return std::move(response->body);
}

Result<EmailDetails> fetch_ms_graph_email_details(const ImapClient& account, const std::string& uid) {
  auto mime = fetch_ms_graph_message_mime(account, uid);
  if (!mime) return mime.error();
  return parse_parts(*mime);
}

}  // namespace vo
