/*
 * Turns a list of search keys into a UID SEARCH in two forms: a tree of libetpan keys, which
 * uid_search sends and waits on, and a line of text for callers that send it themselves and
 * collect the UIDs later with take_search_result. Both roads end in found_uids, so order and
 * filtering are the same. The text road expects criteria that can_send_search has accepted, since
 * uid_search_command checks nothing.
 */
#include "imap_service/imap/imap_search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "imap_service/imap/etpan_owned.h"
#include "imap_service/imap/imap_guard.h"

namespace vo {
namespace {

using namespace std::chrono;

// "n+1:*"; for the highest possible UID, "n:n", which the answer's
// filter then leaves out.
mailimap_set* uid_above_set(std::uint32_t uid) {
  // Here uid + 1 would wrap to 0. Below, 0 as the upper end is how libetpan writes "*": 41 gives
  // 42:*.
  if (uid == std::numeric_limits<std::uint32_t>::max()) return mailimap_set_new_single(uid);
  return mailimap_set_new_interval(uid + 1, 0);
}

// The keys are ANDed, so the highest UidAbove wins: 10 and 25 give 25. Without such a key the
// result is nullopt, and found_uids then filters nothing.
std::optional<std::uint32_t> uid_floor(const SearchCriteria& criteria) {
  std::optional<std::uint32_t> floor;
  for (const auto& k : criteria.keys)
    if (k.kind == SearchKey::Kind::UidAbove) floor = std::max(floor.value_or(0), k.uid);
  return floor;
}

const char* key_word(SearchKey::Kind k) {
  switch (k) {
    case SearchKey::Kind::All: return "ALL";
    case SearchKey::Kind::Since: return "SINCE";
    case SearchKey::Kind::Before: return "BEFORE";
    case SearchKey::Kind::From: return "FROM";
    case SearchKey::Kind::To: return "TO";
    case SearchKey::Kind::Subject: return "SUBJECT";
    case SearchKey::Kind::UidAbove: return "UID";
  }
  return "";
}

// libetpan frees what it is given with free().
char* c_copy(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

mailimap_date* etpan_date(const year_month_day& d) {
  return mailimap_date_new(static_cast<int>(static_cast<unsigned>(d.day())),
                           static_cast<int>(static_cast<unsigned>(d.month())), static_cast<int>(d.year()));
}

// Each key takes over the date, string or set made for it, so nothing is freed here.
mailimap_search_key* etpan_key(const SearchKey& k) {
  switch (k.kind) {
    case SearchKey::Kind::All: return mailimap_search_key_new_all();
    case SearchKey::Kind::Since: return mailimap_search_key_new_since(etpan_date(k.date));
    case SearchKey::Kind::Before: return mailimap_search_key_new_before(etpan_date(k.date));
    case SearchKey::Kind::From: return mailimap_search_key_new_from(c_copy(k.text));
    case SearchKey::Kind::To: return mailimap_search_key_new_to(c_copy(k.text));
    case SearchKey::Kind::Subject: return mailimap_search_key_new_subject(c_copy(k.text));
    case SearchKey::Kind::UidAbove: return mailimap_search_key_new_uid(uid_above_set(k.uid));
  }
  return nullptr;
}

// The UIDs of a search answer: in UID order, each once (a job records
// how far it got as the highest UID below which everything was handled),
// without those a UidAbove key leaves out.
std::vector<std::uint32_t> found_uids(clist* found, const SearchCriteria& criteria) {
  std::vector<std::uint32_t> uids;
  const auto floor = uid_floor(criteria);
  for (auto* uid : clist_items<std::uint32_t>(found))
    if (!floor || *uid > *floor) uids.push_back(*uid);
  // std::unique removes only neighbours, so the sort comes first: 57, 43, 43 becomes 43, 57.
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

}  // namespace

std::string imap_search_date(year_month_day day) {
  char buf[32];
  // Months count from 1 and the table from 0, so the date must hold a real month. The table keeps
  // the names English whatever the locale, as IMAP requires.
  std::snprintf(buf, sizeof buf, "%02u-%s-%04d", static_cast<unsigned>(day.day()),
                kImapMonths[static_cast<unsigned>(day.month()) - 1], static_cast<int>(day.year()));
  return buf;
}

// uid_search_command sends this text to the server, so it has to stay valid IMAP and not merely
// readable.
std::string SearchCriteria::text() const {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += ' ';
    out += key_word(k.kind);
    if (k.kind == SearchKey::Kind::Since || k.kind == SearchKey::Kind::Before) out += " " + imap_search_date(k.date);
    if (k.kind == SearchKey::Kind::From || k.kind == SearchKey::Kind::To || k.kind == SearchKey::Kind::Subject)
      out += " " + imap_quoted(k.text);
    // The same ranges as uid_above_set, so both roads ask the same question: 41 gives "UID 42:*",
    // and the highest UID gives n:n because n + 1 would wrap.
    if (k.kind == SearchKey::Kind::UidAbove)
      out += k.uid == std::numeric_limits<std::uint32_t>::max() ? " " + std::to_string(k.uid) + ":" + std::to_string(k.uid)
                                                             : " " + std::to_string(k.uid + 1) + ":*";
  }
  return out;
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative and never reach
// 0x80.
bool SearchCriteria::needs_utf8() const {
  for (const auto& k : keys)
    for (char c : k.text)
      if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

Result<std::vector<std::uint32_t>> uid_search(ImapSession& session, const SearchCriteria& criteria) {
  for (const auto& k : criteria.keys)
    if (auto ok = check_command_text("search value", k.text); !ok) return ok.error();

  // The list owns the keys added to it, so freeing it frees them on every way out.
  OwnedSearchKey all(mailimap_search_key_new_multiple_empty());
  for (const auto& k : criteria.keys) mailimap_search_key_multiple_add(all.get(), etpan_key(k));

  mailimap* imap = session.raw();
  clist* raw = nullptr;
  int code;
  // A null charset leaves CHARSET out of the command.
  if (!criteria.needs_utf8()) {
    code = mailimap_uid_search(imap, nullptr, all.get(), &raw);
  } else if (session.offers("LITERAL+")) {
    code = mailimap_uid_search_literalplus(imap, "UTF-8", all.get(), &raw);
  } else {
    code = mailimap_uid_search(imap, "UTF-8", all.get(), &raw);
  }
  // Owned before the code is looked at, so the error return frees the list too.
  OwnedSearchResult found(raw);
  auto ok = session.result_of(code);
  if (!ok) return ok.error();
  return found_uids(found.get(), criteria);
}

bool can_send_search(const SearchCriteria& criteria) {
  // The text line names no charset, so only ASCII can go this way.
  if (criteria.needs_utf8()) return false;
  for (const auto& k : criteria.keys)
    if (!check_command_text("search value", k.text)) return false;
  return true;
}

std::string uid_search_command(const SearchCriteria& criteria) { return "UID SEARCH " + criteria.text(); }

std::vector<std::uint32_t> take_search_result(ImapSession& session, const SearchCriteria& criteria) {
  mailimap_response_info* info = session.raw() != nullptr ? session.raw()->imap_response_info : nullptr;
  // Taking the list out leaves null behind: libetpan will not free it as well, and the next search
  // cannot hand it out again.
  OwnedSearchResult found(info != nullptr ? std::exchange(info->rsp_search_result, nullptr) : nullptr);
  return found_uids(found.get(), criteria);
}

}  // namespace vo
