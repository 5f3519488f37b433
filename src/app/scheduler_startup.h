// Start-up of the job scheduler, shared by the desktop app and the
// headless runner: create the ScheduleManager, register every stored job,
// then make it the shared SchedulingManager, in that order, so that the
// job commands answer the unregistered-state error until every stored job
// is registered.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "app/platform.h"
#include "app/runtime.h"
#include "schedule_manager/credential_store.h"
#include "schedule_manager/scheduled_run.h"

namespace vo {

// Blocks on the job file and the credential store: call it from the
// start-up task. `platform`, `state` and `runtime` must outlive every
// scheduled run (the process). `store` null: the system's credential
// store. Answers false, silently, when the scheduler could not be created;
// then no job fires and SchedulingManager stays unregistered.
bool startup_register_scheduler(Platform& platform, AppState& state, TaskRuntime& runtime,
                                std::shared_ptr<Notifier> notifier, std::shared_ptr<CredentialStore> store = nullptr);

// No stored job fires any more (an orderly end of the headless runner;
// the desktop app never stops its scheduler).
void stop_scheduler(AppState& state);

}  // namespace vo
