// One message opened for the preview pane, and the bytes of one of its
// attachments (IMAP). The MIME walk itself is mime_parts.h.
//
// Blocking: the IMAP exchange runs on the calling thread. Every call opens,
// signs in, opens the folder read-only, fetches and logs out on its own connection; after any
// failure the connection is dropped without LOGOUT. Messages are fetched
// with BODY.PEEK[], so reading never marks them \Seen.
#pragma once

#include <string>

#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

// Bodies and attachment list of message `uid` (the UID in decimal) of
// `folder`. A folder beginning "virtual_" and an account in Graph mode take
// other roads (their own answers until those roads are built in).
// Errors: connection and sign-in texts; the server's text of a failed
// EXAMINE, UID FETCH or LOGOUT; "Message not found" when no message has that
// UID, or `uid` is not a number from 1 to 4294967295 (it would otherwise be
// sent as a UID set such as "1:*"); "No body found" when the server answers
// without the message; the parser's text for an unreadable message.
Result<EmailDetails> fetch_email_details(const ImapClient& account, const std::string& folder,
                                         const std::string& uid);

// The transfer-decoded bytes of the first part named `filename` (see
// find_attachment in mime_parts.h). IMAP only, whatever the account.
// Errors: those of fetch_email_details (without the Graph and virtual
// roads), and "Attachment not found: {filename}".
Result<std::string> fetch_attachment_bytes(const ImapClient& account, const std::string& folder,
                                           const std::string& uid, const std::string& filename);

}  // namespace vo
