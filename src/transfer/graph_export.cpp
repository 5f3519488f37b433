#include "transfer/graph_export.h"

namespace vo {

Result<void> export_emails_via_graph(const ImapClient&, const std::vector<std::string>&, const FilterSettings&,
                                     MigrationManager&, const ItemSink&) {
  return Error("Microsoft Graph export is not available in this build");
}

}  // namespace vo
