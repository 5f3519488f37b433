// The job launcher of this build: what the application lends every job,
// the page's runs and the scheduled ones alike.
#pragma once

#include <filesystem>
#include <memory>

#include "app/platform.h"
#include "app/runtime.h"
#include "transfer/job_launcher.h"

namespace vo {

// `platform` and `runtime` must outlive every job (the process).
JobLauncher app_job_launcher(Platform& platform, TaskRuntime& runtime, std::shared_ptr<MigrationManager> control,
                             std::shared_ptr<ProgressManager> progress);

// Where migration_history.json lives for the page's runs: the application
// configuration directory, else the working directory, else the bare file
// name.
std::filesystem::path history_dir(Platform& platform);

}  // namespace vo
