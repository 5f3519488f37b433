// The source side of an export: which messages of the selected folders go
// to the converter, handed over one at a time and in order.
#pragma once

#include <string>
#include <vector>

#include "common/job_state.h"
#include "common/result.h"
#include "imap_service/imap/imap_client.h"
#include "imap_service/imap/mail_store.h"
#include "imap_service/mime/mail_records.h"
#include "transfer/job_rules.h"
#include "transfer/sync_recorder.h"

namespace vo {

// Exports the folders of one account (every folder when `folders` is
// empty) through `deliver`. Graph accounts go to export_emails_via_graph.
// `history` (optional) says where delta runs start and hears of every
// message handled and every folder finished; the caller ends it. Each
// folder's messages go in ascending UID order, the folders one after the
// other, even where several are read side by side on connections of
// their own (flow::job_lanes_setting). A stop request ends the export as a
// success.
Result<void> export_emails(const ImapClient& account, const std::vector<std::string>& folders,
                           const FilterSettings& options, MigrationManager& control, SyncRecorder* history,
                           const ItemSink& deliver);
// The same from the store `open_store` gives (the account's IMAP store
// when unset).
Result<void> export_emails_from(const StoreOpener& open_store, const ImapClient& account,
                                const std::vector<std::string>& folders, const FilterSettings& options,
                                MigrationManager& control, SyncRecorder* history, const ItemSink& deliver);

}  // namespace vo
