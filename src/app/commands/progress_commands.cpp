/*
 * Passes pause, resume and stop straight to the shared job control and answers JSON null; the
 * progress read answers a snapshot as JSON.
 */
#include "app/commands/commands.h"

namespace vo {

Result<ojson> cmd_pause_migration(MigrationManager& control) {
  control.pause();
  return ojson(nullptr);
}

Result<ojson> cmd_resume_migration(MigrationManager& control) {
  control.resume();
  return ojson(nullptr);
}

Result<ojson> cmd_stop_migration(MigrationManager& control) {
  control.stop();
  return ojson(nullptr);
}

Result<ojson> cmd_get_current_progress(const ProgressManager& progress) { return to_json(progress.snapshot()); }

}  // namespace vo
