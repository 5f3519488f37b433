// Steps shared by the browsing reads (folder list, message pages, message
// details): opening a signed-in session and selecting a folder. Blocking,
// on the calling thread; the session belongs to the caller, who logs out
// only when its work succeeded (a dropped session closes without LOGOUT).
#pragma once

#include <libetpan/libetpan.h>

#include <cstdint>
#include <string>

#include "common/result.h"
#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/imap_fetch.h"
#include "imap_service/imap/imap_session.h"

namespace vo {

// connect, then private_login; their errors unchanged.
Result<ImapSession> open_signed_in(const ImapClient& account, const ConnectLimits& limits = {});

// SELECT `folder` (RFC 3501 6.3.1) and answer its message count (EXISTS).
// SELECT rather than EXAMINE; neither changes \Seen. A name carrying CR,
// LF or NUL is refused before anything is sent.
Result<std::uint32_t> select_folder(ImapSession& session, const std::string& folder);

}  // namespace vo
