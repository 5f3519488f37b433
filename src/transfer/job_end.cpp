/*
 * Settles how a source's run is told: an error becomes a success only if the control reads
 * Stopped, and the unsigned subtraction cannot wrap.
 */
#include "transfer/job_end.h"

namespace vo {

Result<void> stop_ends_as_success(Result<void> outcome, const MigrationManager& control) {
  if (!outcome && control.get() == MigrationControl::Stopped) return success();
  return outcome;
}

void warn_if_unsent(spdlog::logger& log, std::string_view folder, std::size_t listed, std::size_t handled) {
  if (handled < listed)
    log.warn("The server listed {} messages in {} but never sent {} of them", listed, folder, listed - handled);
}

}  // namespace vo
