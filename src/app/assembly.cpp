/*
 * Puts new migration and progress managers into the state, migration first.
 */
#include "app/assembly.h"

#include <memory>

namespace vo {

void register_shared_state(AppState& state) {
  state.manage(std::make_shared<MigrationManager>());
  state.manage(std::make_shared<ProgressManager>());
}

}  // namespace vo
