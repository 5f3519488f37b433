// Pieces of the application assembly shared by the desktop app and the
// headless runner.
#pragma once

#include "app/app_state.h"

namespace vo {

// Registers the shared state in its order: MigrationManager (Running), then
// ProgressManager (empty, not running).
void register_shared_state(AppState& state);

}  // namespace vo
