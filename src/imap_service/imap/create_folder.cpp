// ImapClient::create_folder: one connection for one CREATE (RFC 3501
// section 6.3.3), used by the migration for target mailboxes.
#include <libetpan/libetpan.h>

#include "imap_service/imap/imap_client.h"

namespace vo {

Result<void> ImapClient::create_folder(const std::string& name) const {
  // Refused before connecting, so nothing of a crafted name reaches the server.
  if (Result<void> allowed = check_command_text("mailbox name", name); !allowed) return allowed;
  Result<ImapSession> client = connect();
  if (!client) return client.error();
  Result<ImapSession> session = private_login(std::move(client).value());
  if (!session) return session.error();
  // The answer does not matter: a NO usually means the mailbox is there
  // already, and a broken connection shows in the LOGOUT below.
  (void)mailimap_create(session->raw(), name.c_str());
  return session->logout();
}

}  // namespace vo
