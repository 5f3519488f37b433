#include "schedule_manager/scheduled_run.h"

#include <cstdio>
#include <ctime>

#include "schedule_manager/schedule_manager.h"

namespace vo {
namespace {

void emit(const ScheduleHost& host, const char* event, const ojson& payload) {
  if (host.events != nullptr) host.events->emit(event, payload);
}

std::chrono::system_clock::time_point now(const ScheduleHost& host) {
  return host.clock ? host.clock() : std::chrono::system_clock::now();
}

// The stored job as the launcher takes it, run as a scheduled run.
Result<void> launch(const ScheduleHost& host, const ScheduledJob& job) {
  if (!host.launcher) return Error("Jobs are not available in this build");
  const LaunchOptions options{
      .refresh_target = true, .announce = true, .notifier = host.notifier, .account = account_name(job)};
  ImapClient source = client_from_record(job.source_config);
  if (job.is_export) {
    // The delta history is keyed by the path written to, as an immediate run
    // keys it; Thunderbird jobs stored by earlier versions carry no path there.
    FilterSettings filters = job.filters;
    if (!filters.target_path || filters.target_path->empty()) filters.target_path = job.output_path;
    return host.launcher->run_export(
        {host.config_dir, std::move(source), job.folders, job.format, job.output_path, std::move(filters)}, options);
  }
  std::optional<MigrationJobRequest> migration;
  if (!job.target_config.is_null())
    migration = MigrationJobRequest{host.config_dir, std::move(source), client_from_record(job.target_config),
                                    job.folders, job.target_label, job.filters};
  return host.launcher->run_migration(std::move(migration), options);
}

}  // namespace

std::string local_time_text(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

void run_scheduled_job(const ScheduleHost& host, ScheduledJob job) {
  // Straight to standard output, not the log: scripts watch for this line.
  std::string line = "Running scheduled job: " + job.id + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  const bool succeeded = launch(host, job).ok();

  const std::string finished = local_time_text(now(host));
  auto manager = host.registered ? host.registered() : nullptr;
  if (!manager) return;
  if (!manager->record_outcome(job.id, finished, succeeded ? "Success" : "Failed")) return;
  emit(host, kSchedulesUpdatedEvent, ojson(nullptr));
}

}  // namespace vo
