// The account's folder list shown after sign-in: the mail folders with
// their message counts, and the virtual folders (calendar, contacts, tasks,
// journals) the account's provider offers.
//
// Blocking: the IMAP exchange runs on the calling thread. Every call opens,
// signs in, works and logs out on its own connection.
#pragma once

#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"
#include "imap_service/providers/virtual_folders.h"

namespace vo {

// Over IMAP: every mailbox of LIST "" "*" in the server's order, with no
// filtering by attribute; id and name are the mailbox name as the server
// wrote it (modified UTF-7 is not decoded, so the id works in later
// commands unchanged); count from STATUS (MESSAGES), 0 when STATUS fails
// (a \Noselect parent, for example). Then the provider's virtual folders.
// The list is answered only when the closing LOGOUT succeeds.
// Errors: connection and sign-in texts, the server's text of a failed LIST
// or LOGOUT. An account in Graph mode takes the Microsoft Graph road.
Result<std::vector<ImapFolder>> connect_and_fetch_folders(const ImapClient& account);

}  // namespace vo
