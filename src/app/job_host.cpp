/*
 * Builds the launcher that jobs start from and picks the directory for the migration history; both
 * ask the platform for directories, and the launcher holds on to platform and runtime by address.
 */
#include "app/job_host.h"

#include <system_error>

#include "app/dirs.h"

namespace vo {

JobLauncher app_job_launcher(Platform& platform, TaskRuntime& runtime, std::shared_ptr<MigrationManager> control,
                             std::shared_ptr<ProgressManager> progress) {
  JobHost host;
  host.events = &platform;
  host.control = std::move(control);
  host.progress = std::move(progress);
  host.executable_dir = executable_dir();
  host.resource_dir = platform.resolve_dir(DirKind::Resource);
  host.spawn_task = [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); };
  return JobLauncher(std::move(host));
}

std::filesystem::path history_dir(Platform& platform) {
  if (auto dir = platform.resolve_dir(DirKind::AppConfig); dir && !dir->empty()) return *dir;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // An empty path is the last resort: a file name appended to it stays relative.
  return ec ? std::filesystem::path() : cwd;
}

}  // namespace vo
