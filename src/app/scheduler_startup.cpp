/*
 * Fills a ScheduleHost with callbacks into the runtime, AppState and platform, and creates the
 * manager from it. stop_scheduler later reaches that manager through AppState.
 */
#include "app/scheduler_startup.h"

#include "app/job_host.h"
#include "schedule_manager/schedule_manager.h"

namespace vo {

bool startup_register_scheduler(Platform& platform, AppState& state, TaskRuntime& runtime,
                                std::shared_ptr<Notifier> notifier, std::shared_ptr<CredentialStore> store) {
  ScheduleHost host;
  host.spawn = [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); };
  // Asked at each call rather than now, because the manager enters the state only at the end of
  // this function.
  host.registered = [&state] { return state.scheduling(); };
  host.events = &platform;
  host.notifier = std::move(notifier);
  host.launcher =
      std::make_shared<const JobLauncher>(app_job_launcher(platform, runtime, state.migration(), state.progress()));
  auto manager = ScheduleManager::create(std::move(host), platform.resolve_dir(DirKind::AppConfig),
                                         store ? std::move(store) : system_credential_store());
  if (!manager) return false;
  (*manager)->init_all_jobs();
  state.manage(*manager);
  return true;
}

void stop_scheduler(AppState& state) {
  // Does nothing when no manager was ever registered.
  if (auto manager = state.scheduling()) manager->shutdown();
}

}  // namespace vo
