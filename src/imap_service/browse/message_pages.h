// One page of message summaries of one folder (IMAP), newest first.
//
// Blocking: the IMAP exchange runs on the calling thread (a task's thread).
// Every call opens, signs in, works and logs out on its own connection;
// nothing is shared between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "imap_service/browse/format_size.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

// The messages of `folder` counted back from the newest: `offset` rows are
// skipped from the newest end and at most `limit` rows follow, ordered by
// sequence number, highest first. A row's id is its UID in decimal. An
// empty folder, an offset at or beyond the count, and a limit of 0 give an
// empty page without a FETCH. Headers are read with BODY.PEEK, so the
// server's \Seen flags are left alone. Every message the server answers
// for has its row: one without a readable header block shows "Unknown",
// "(No Subject)" and an empty date.
//
// A folder beginning "virtual_" and an account in Graph mode take other
// roads (their own answers until those roads are built in).
// Errors: connection and sign-in texts, the server's text of a failed
// EXAMINE or FETCH, or of the closing LOGOUT.
Result<std::vector<EmailPreview>> fetch_emails(const ImapClient& account, const std::string& folder,
                                               std::uint32_t offset, std::uint32_t limit);

}  // namespace vo
