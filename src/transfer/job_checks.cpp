/*
 * Judges a job by its settings alone, without creating or opening the output folder; the path is
 * looked at first, so its error hides one in the date range.
 */
#include "transfer/job_checks.h"

#include <filesystem>

#include "transfer/search_criteria.h"

namespace vo {

Result<void> check_export_job(const std::string& output_path, const FilterSettings& filters) {
  if (output_path.empty()) return Error("No output folder was given.");
  if (!std::filesystem::path(output_path).is_absolute())
    return Error("The output folder '" + output_path + "' is not a full path; choose a folder that starts with '/'.");
  return check_date_range(filters);
}

Result<void> check_migration_job(const FilterSettings& filters) { return check_date_range(filters); }

}  // namespace vo
