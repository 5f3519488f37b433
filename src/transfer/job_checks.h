// What a job must hold before it starts, for the page's runs and the
// scheduled ones alike: a date range that reads, and for an export a folder
// given as a full path (a relative one would land under whatever folder the
// app was started from).
#pragma once

#include <string>

#include "common/result.h"
#include "imap_service/mime/mail_records.h"

namespace vo {

Result<void> check_export_job(const std::string& output_path, const FilterSettings& filters);
Result<void> check_migration_job(const FilterSettings& filters);

}  // namespace vo
