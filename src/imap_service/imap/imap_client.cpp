/*
 * Derives an account's provider and sign-in mode afresh on each call, from the host text and which
 * optional fields are set.
 */
#include "imap_service/imap/imap_client.h"

namespace vo {

namespace {
bool contains(const std::string& s, const char* needle) { return s.find(needle) != std::string::npos; }
}  // namespace

bool ImapClient::is_microsoft() const { return contains(host, "outlook") || contains(host, "office365"); }
bool ImapClient::is_zoho() const { return !is_microsoft() && contains(host, "zoho"); }
// Unlike the Zoho test, this does not exclude Microsoft: a host containing both "gmail" and
// "outlook" passes both.
bool ImapClient::is_google_host() const { return contains(host, "google") || contains(host, "gmail"); }
bool ImapClient::graph_mode() const { return is_microsoft() && tenant_id.has_value(); }
bool ImapClient::uses_xoauth2() const { return tenant_id.has_value() || client_id.has_value(); }

}  // namespace vo
