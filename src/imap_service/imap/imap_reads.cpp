/*
 * Connecting and signing in become one step, and the first error ends it.
 */
#include "imap_service/imap/imap_reads.h"

namespace vo {

Result<ImapSession> open_signed_in(const ImapClient& account, const ConnectLimits& limits) {
  auto client = account.connect(limits);
  if (!client) return client.error();
  return account.private_login(std::move(*client));
}

}  // namespace vo
