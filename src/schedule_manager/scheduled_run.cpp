#include "schedule_manager/scheduled_run.h"

#include <cstdio>
#include <ctime>

#include "schedule_manager/schedule_manager.h"

namespace vo {
namespace {

void notify(const ScheduleHost& host, const std::string& title, const std::string& body) {
  if (host.notifier) host.notifier->notify(title, body);
}

void emit(const ScheduleHost& host, const char* event, const ojson& payload) {
  if (host.events != nullptr) host.events->emit(event, payload);
}

void refresh(const ScheduleHost& host, ImapClient& account) {
  if (!account.refresh_token || !host.runners.refresh_token) return;
  auto refreshed = host.runners.refresh_token(account);  // a failure keeps the stored password
  (void)refreshed;
}

std::chrono::system_clock::time_point now(const ScheduleHost& host) {
  return host.clock ? host.clock() : std::chrono::system_clock::now();
}

Result<void> run_export(const ScheduleHost& host, ImapClient source, const ScheduledJob& job) {
  if (!host.runners.run_export) return Error("Exports are not available in this build");
  // The delta history is keyed by the path written to, as an immediate run
  // keys it; Thunderbird jobs stored by earlier versions carry no path there.
  FilterSettings filters = job.filters;
  if (!filters.target_path || filters.target_path->empty()) filters.target_path = job.output_path;
  return host.runners.run_export(
      ExportJobRequest{host.config_dir, std::move(source), job.folders, job.format, job.output_path, std::move(filters)});
}

Result<void> run_migration(const ScheduleHost& host, ImapClient source, ImapClient target,
                           const ScheduledJob& job) {
  if (!host.runners.run_migration) return Error("Migrations are not available in this build");
  return host.runners.run_migration(MigrationJobRequest{host.config_dir, std::move(source), std::move(target),
                                                        job.folders, job.target_label, job.filters});
}

// Tells the user and the page how the job ended; answers whether it succeeded.
bool report_end(const ScheduleHost& host, const Result<void>& result, const std::string& kind,
                const std::string& account, const std::string& success_body) {
  if (result) {
    notify(host, "Scheduled " + kind + " Completed", success_body);
    return true;
  }
  emit(host, kExportErrorEvent, ojson("Scheduled " + kind + " Failed: " + result.error_text()));
  notify(host, "Scheduled " + kind + " Failed", "Account: " + account + "\nError: " + result.error_text());
  return false;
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

  const std::string account = account_name(job);
  notify(host, "Scheduled Task Started",
         "Background " + std::string(job.is_export ? "export" : "migration") + " for " + account + " has begun.");

  ImapClient source = client_from_record(job.source_config);
  refresh(host, source);
  if (host.control) host.control->start_job();

  bool succeeded = false;
  if (job.is_export) {
    auto exported = run_export(host, std::move(source), job);
    succeeded = report_end(host, exported, "Export", account, "Backup for " + account + " finished successfully.");
  } else if (!job.target_config.is_null()) {
    ImapClient target = client_from_record(job.target_config);
    refresh(host, target);
    auto migrated = run_migration(host, std::move(source), std::move(target), job);
    if (host.progress) host.progress->set_running(false);
    succeeded =
        report_end(host, migrated, "Migration", account, "Migration for " + account + " finished successfully.");
  }
  // A migration without a target fails silently: only the outcome shows it.

  const std::string finished = local_time_text(now(host));
  auto manager = host.registered ? host.registered() : nullptr;
  if (!manager) return;
  if (!manager->record_outcome(job.id, finished, succeeded ? "Success" : "Failed")) return;
  emit(host, kSchedulesUpdatedEvent, ojson(nullptr));
}

}  // namespace vo
