/*
 * Lists, adds and removes stored jobs through the shared schedule manager. Only adding checks the
 * job first, and both changes answer JSON null.
 */
#include "app/commands/commands.h"
#include "schedule_manager/schedule_manager.h"
#include "transfer/job_checks.h"

namespace vo {

Result<ojson> cmd_get_scheduled_jobs(CommandContext&, std::shared_ptr<ScheduleManager> manager) {
  return manager->public_jobs();
}

Result<ojson> cmd_add_scheduled_job(CommandContext&, ScheduledJob job, std::shared_ptr<ScheduleManager> manager) {
  // A job that every run would refuse is not stored either.
  auto checked = job.is_export ? check_export_job(job.output_path, job.filters) : check_migration_job(job.filters);
  // Returning here keeps a refused job away from add_job. An export is judged by output path and
  // filters, a migration by its filters alone.
  if (!checked) return checked.error();
  auto added = manager->add_job(job);
  if (!added) return added.error();
  return ojson(nullptr);
}

Result<ojson> cmd_remove_scheduled_job(CommandContext&, const std::string& id,
                                       std::shared_ptr<ScheduleManager> manager) {
  auto removed = manager->remove_job(id);
  if (!removed) return removed.error();
  return ojson(nullptr);
}

}  // namespace vo
