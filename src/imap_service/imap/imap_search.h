// UID SEARCH (RFC 3501 6.4.4, 6.4.8): the keys a job's search is made of,
// ANDed by the server, and the command itself. Which keys a job uses is
// the job's business (transfer/search_criteria.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/imap_session.h"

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

// "05-Jan-2024".
std::string imap_search_date(std::chrono::year_month_day day);

// UID SEARCH on the selected mailbox. Search texts with CR, LF or NUL are
// refused before anything is sent. Non-ASCII texts go with CHARSET UTF-8,
// as literals when the server offers LITERAL+. A UidAbove key is sent as
// "UID {uid+1}:*"; the server always answers the highest UID for "n:*",
// even below n (RFC 3501 6.4.8), so what is not above is left out here.
// Answers the UIDs in ascending order, each once; errors carry the
// server's or the library's text.
Result<std::vector<std::uint32_t>> uid_search(ImapSession& session, const SearchCriteria& criteria);

// The same in halves, for a search sent without waiting (imap_pipeline.h):
// the command line for criteria whose texts are ASCII and pass the check
// above ("UID SEARCH ALL SINCE 05-Jan-2024"), and the UIDs of its answer
// once its completion was read, as uid_search answers them.
bool can_send_search(const SearchCriteria& criteria);
std::string uid_search_command(const SearchCriteria& criteria);
std::vector<std::uint32_t> take_search_result(ImapSession& session, const SearchCriteria& criteria);

}  // namespace vo
