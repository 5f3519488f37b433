// The export of an account in Graph mode (a Microsoft host with a tenant):
// every message of the selected folders read over Microsoft Graph and
// handed over as its raw MIME bytes; the items of virtual folders go as
// their details wrapped in a small MIME message. None of the filter
// options apply, and the delta-run history is neither read nor written.
#pragma once

#include <string>
#include <vector>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/mime/mail_records.h"
#include "transfer/job_rules.h"

namespace vo {

Result<void> export_emails_via_graph(const ImapClient& account, const std::vector<std::string>& folders,
                                     const FilterSettings& options, MigrationManager& control,
                                     const ItemSink& deliver);

}  // namespace vo
