// The IMAP search (RFC 3501 6.4.4) that picks the messages of a job from
// its options: ALL, then SINCE / BEFORE for the date range, FROM, TO and
// SUBJECT for the search texts, all ANDed by the server. Shared by the
// export and the migration.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_search.h"
#include "imap_service/mime/mail_records.h"
#include "transfer/state_manager.h"

namespace vo {

// From the options: the date range only when the date filter is on (a date
// that does not read as YYYY-MM-DD is left out); FROM, TO and SUBJECT for
// search texts that are not empty once trimmed.
SearchCriteria build_search_criteria(const FilterSettings& options);

// A job whose date filter is on may start only when each bound it gives is
// an existing day written YYYY-MM-DD (a null or empty bound sets no limit);
// otherwise the error names the bound, so the range is never dropped
// silently and the whole folder taken instead.
Result<void> check_date_range(const FilterSettings& options);

// Delta runs: SINCE the day before the last sync's UTC date. Servers compare
// SINCE against their own time zone's day, so the UTC day itself could
// skip mail that arrived late on the evening before.
void add_delta_since(SearchCriteria& criteria, SyncInstant last_sync);

// Delta runs that know where the last run stopped: only UIDs above `uid`
// ("UID {uid+1}:*"; uid_search leaves out what the server answers that is
// not above).
void add_uid_above(SearchCriteria& criteria, std::uint32_t uid);

}  // namespace vo
