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
#include "imap_service/imap_session.h"
#include "imap_service/mail_records.h"
#include "transfer/state_manager.h"

namespace vo {

struct SearchKey {
  enum class Kind { All, Since, Before, From, To, Subject, UidAbove };
  Kind kind = Kind::All;
  std::chrono::year_month_day date{};  // Since, Before
  std::string text;                    // From, To, Subject (trimmed, not quoted)
  std::uint32_t uid = 0;               // UidAbove

  bool operator==(const SearchKey&) const = default;
};

struct SearchCriteria {
  std::vector<SearchKey> keys;  // always starts with All

  // The criteria as IMAP text, for logs and tests:
  // ALL SINCE 05-Jan-2024 BEFORE 01-Feb-2024 FROM "a \"b\""
  std::string text() const;
  // Whether a search text holds non-ASCII characters (then the search goes
  // with CHARSET UTF-8).
  bool needs_utf8() const;
};

// From the options: the date range only when the date filter is on (a date
// that does not read as YYYY-MM-DD is left out); FROM, TO and SUBJECT for
// search texts that are not empty once trimmed.
SearchCriteria build_search_criteria(const FilterSettings& options);

// Delta runs: SINCE the day before the last sync's UTC date. Servers compare
// SINCE against their own time zone's day, so the UTC day itself could
// skip mail that arrived late on the evening before.
void add_delta_since(SearchCriteria& criteria, SyncInstant last_sync);

// Delta runs that know where the last run stopped: only UIDs above `uid`
// ("UID {uid+1}:*"). The server always answers the highest UID for "n:*",
// even below n (RFC 3501 6.4.8), so uid_search leaves out what is not above.
void add_uid_above(SearchCriteria& criteria, std::uint32_t uid);

// "05-Jan-2024".
std::string imap_search_date(std::chrono::year_month_day day);

// UID SEARCH on the selected mailbox. Search texts with CR, LF or NUL are
// refused before anything is sent. Non-ASCII texts go with CHARSET UTF-8,
// as literals when the server offers LITERAL+. Answers the UIDs in
// ascending order, each once; errors carry the server's or the library's
// text.
Result<std::vector<std::uint32_t>> uid_search(ImapSession& session, const SearchCriteria& criteria);

}  // namespace vo
