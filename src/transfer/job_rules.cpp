#include "transfer/job_rules.h"

#include <thread>

namespace vo {

ControlCheck check_pause_stop(const MigrationManager& control, std::chrono::milliseconds step) {
  for (;;) {
    switch (control.get()) {
      case MigrationControl::Running: return ControlCheck::Go;
      case MigrationControl::Stopped: return ControlCheck::Stop;
      case MigrationControl::Paused: std::this_thread::sleep_for(step); break;
    }
  }
}

}  // namespace vo
