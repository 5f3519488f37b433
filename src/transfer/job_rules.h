// Rules that the export and the migration apply alike, message by message:
// the pause and stop check, the duplicate key and the attachment rule, and
// the shape of the per-item delivery.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/job_state.h"
#include "common/result.h"

namespace vo {

// Delivers one item (`current` already counts it). An error ends the job
// with that text: an item that did not reach its destination is never
// reported as done.
using ItemSink = std::function<Result<void>(std::uint32_t current, std::uint32_t total, const std::string& folder,
                                            std::string item)>;

enum class ControlCheck { Go, Stop };

// Looks at the job control before a message: Running goes on; Paused waits
// in steps of `step` (holding no lock) until the value changes; Stopped
// answers Stop, which ends the job as a success.
ControlCheck check_pause_stop(const MigrationManager& control,
                              std::chrono::milliseconds step = std::chrono::milliseconds(500));

}  // namespace vo
