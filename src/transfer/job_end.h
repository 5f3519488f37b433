// How a job's source side ends, the same for the export and the migration:
// what a stop makes of the outcome, and the word in the log about a folder
// that came back shorter than it was counted. The job launcher
// (job_launcher.h) owns the rest of a job's start and end.
#pragma once

#include <cstddef>
#include <string_view>

#include <spdlog/logger.h>

#include "common/job_state.h"
#include "common/result.h"

namespace vo {

// A stop ends a job as a success, also one that had to cut a stalled
// connection to take effect (which leaves an error behind).
Result<void> stop_ends_as_success(Result<void> outcome, const MigrationManager& control);

// A server that lists more messages than it then sends gets a word in the
// log, so a short run does not pass for a complete one. `handled` counts
// what was delivered or left out by a rule.
void warn_if_unsent(spdlog::logger& log, std::string_view folder, std::size_t listed, std::size_t handled);

}  // namespace vo
