// Opening a signed-in session: the first step of every store (imap_store.h)
// and of the tests that speak to a session directly. Blocking, on the
// calling thread; the session belongs to the caller, who logs out only
// when its work succeeded (a dropped session closes without LOGOUT).
#pragma once

#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_session.h"

namespace vo {

// connect, then private_login; their errors unchanged.
Result<ImapSession> open_signed_in(const ImapClient& account, const ConnectLimits& limits = {});

}  // namespace vo
