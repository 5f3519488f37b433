#include "transfer/imap_export.h"

namespace vo {

Result<void> export_emails(const ImapClient&, const std::vector<std::string>&, const FilterSettings&,
                           MigrationManager&, const StateManager*, const ItemSink&) {
  return Error("IMAP export is not available in this build");
}

}  // namespace vo
