// Reading a Microsoft account's mailbox over Microsoft Graph (Graph mode:
// a Microsoft host with a tenant). Each read first obtains an app-only
// token with the client-credentials grant (oauth.h) and then makes one
// request with a fresh HTTP client. An app-only token is refused on "/me",
// so the mailbox is addressed as "/v1.0/users/{username}/...". The user,
// folder and message ids are percent-encoded as path segments.
//
// All calls block the calling thread (a task's thread); nothing is cached.
// Token failures come back with the texts of get_oauth2_token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "imap_service/net/http_client.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

// The Graph addresses of the account's mailbox, every one under
// "/v1.0/users/{username}" (one place for all readers of Graph mail).
// Ids are percent-encoded path segments.
UrlBuilder graph_user_url(const ImapClient& account);
// .../mailFolders?$select=displayName,id,totalItemCount
UrlBuilder graph_folders_url(const ImapClient& account);
// .../mailFolders/{folder}/messages?$select={select}
UrlBuilder graph_messages_url(const ImapClient& account, const std::string& folder, std::string_view select);
// .../messages/{id}/$value: the message's raw MIME bytes.
UrlBuilder graph_message_mime_url(const ImapClient& account, const std::string& id);
// Adds "$skip={skip}&$top={top}" to a listing's address.
UrlBuilder& graph_page(UrlBuilder& url, std::uint32_t skip, std::uint32_t top);

// One GET of `url` with a fresh app-only token (get_oauth2_token). The
// answer whatever its status; errors: the token's, the address's, the HTTP
// layer's.
Result<HttpResponse> graph_get(const ImapClient& account, const UrlBuilder& url);

// The four virtual folders first, then one row per folder of the first
// answer page (id, displayName, totalItemCount, delimiter "/"); members of
// the wrong type give empty texts and count 0. An answer outside 200-299
// whose body is JSON lists the virtual folders alone (and writes a warning
// to the log). Errors: the token's, the HTTP layer's, and the decoding
// text of a body that is not JSON.
Result<std::vector<ImapFolder>> fetch_ms_graph_folders(const ImapClient& account);

// One page of `folder` ($skip = offset, $top = limit), in the order Graph
// answers: id, from (emailAddress address, else "Unknown"), subject (else
// "(No Subject)"), receivedDateTime as written, and the size as "{n} B".
// Errors: the token's, the HTTP layer's, "HTTP status {}: {}" for an
// answer outside 200-299, the decoding text.
Result<std::vector<EmailPreview>> fetch_ms_graph_emails(const ImapClient& account, const std::string& folder,
                                                        std::uint32_t offset, std::uint32_t limit);

// The raw MIME bytes of message `uid`. Errors as for the page.
Result<std::string> fetch_ms_graph_message_mime(const ImapClient& account, const std::string& uid);

// The message `uid` split into bodies and attachments (parse_parts).
Result<EmailDetails> fetch_ms_graph_email_details(const ImapClient& account, const std::string& uid);

}  // namespace vo
