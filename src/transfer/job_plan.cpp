/*
 * Turns a job's folder names into lists of UIDs. count_messages sets the virtual folders aside,
 * then either has all opens and searches sent together (count_at_once) or takes the folders singly
 * (count_one). Both narrow the job's search by the history's delta start and finish in searched,
 * which filters the UIDs and tells the history. count_at_once must pick each start before it knows
 * the folder's current UIDVALIDITY, and turns to count_one where that start proves wrong.
 */
#include "transfer/job_plan.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace vo {

Result<std::vector<std::string>> job_folders(Result<std::vector<ListedMailbox>> listed,
                                             const std::vector<std::string>& requested) {
  // Looked at before listed, so a failed listing does no harm to a job that names its folders.
  if (!requested.empty()) return requested;
  if (!listed) return listed.error();
  std::vector<std::string> folders;
  for (auto& m : *listed)
    if (m.selectable) folders.push_back(std::move(m.name));
  return folders;
}

// Compares the whole name, with only ASCII letters lowered: "Calendar" matches, "Work/Calendar"
// does not.
bool may_be_missing(std::string_view folder) {
  std::string lower;
  for (char c : folder) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const char* name : {"tasks", "notes", "journal", "calendar", "contacts"})
    if (lower == name) return true;
  return false;
}

bool may_pass_over(std::string_view folder, const Error& why) {
  return why.scope == Scope::Folder && (why.grade == Grade::No || why.grade == Grade::Bad) && may_be_missing(folder);
}

namespace {

using SearchTime = std::chrono::sys_time<std::chrono::nanoseconds>;

SearchTime now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// The job's search with the delta start the history gives for the folder
// at that UIDVALIDITY.
SearchCriteria folder_query(const CountingPass& pass, const SyncRecorder::Start& start) {
  SearchCriteria query = pass.criteria;
  if (start.above_uid) add_uid_above(query, *start.above_uid);
  if (start.since) add_delta_since(query, *start.since);
  return query;
}

SyncRecorder::Start delta_start(const CountingPass& pass, const std::string& folder,
                                std::optional<std::uint32_t> uid_validity) {
  return pass.history != nullptr ? pass.history->delta_start(folder, uid_validity) : SyncRecorder::Start{};
}

// Leaves out skip on purpose: it is no part of the search sent, and searched applies it from the
// newer start.
bool same_start(const SyncRecorder::Start& a, const SyncRecorder::Start& b) {
  return a.above_uid == b.above_uid && a.since == b.since;
}

// A folder's numbering as its EXAMINE gave it.
struct Numbering {
  std::optional<std::uint32_t> uid_validity, uid_next;
};

// What the pass found in one folder: nullopt when it is left out.
struct Listed {
  std::optional<std::uint32_t> uid_validity;
  std::vector<std::uint32_t> uids;
  KnownViews known;  // of each of uids, or nothing
};
using Found = std::optional<Listed>;

// A folder whose search is done: what an earlier job handled beyond its
// resume point is left out (neither counted nor copied again), the history
// hears of it, and the pass keeps it unless it is empty and empty folders
// are left out.
Found searched(const CountingPass& pass, const std::string& folder, const Numbering& numbering, SearchTime at,
               std::vector<std::uint32_t> uids, KnownViews known, SyncRecorder::Start start) {
  // The binary search needs start.skip in ascending order.
  const auto handled = [&](std::uint32_t uid) { return std::binary_search(start.skip.begin(), start.skip.end(), uid); };
  // Views go by position, so they are thinned while uids is still whole. With uids 4, 7, 9 and 7
  // handled, positions 0 and 2 stay, and then uids becomes 4, 9. Views that do not match the UIDs
  // one for one are dropped altogether.
  if (known.sizes.size() == uids.size())
    known.keep_only([&](std::size_t i) { return !handled(uids[i]); });
  else
    known = {};
  std::erase_if(uids, handled);
  // Comes before the empty-folder return, so the history also hears of folders that are left out.
  // It moves start.skip away, so handled must not be called after it.
  if (pass.history != nullptr)
    pass.history->searched(folder, numbering.uid_validity, at, std::move(start.skip), numbering.uid_next);
  if (pass.skip_empty && uids.empty()) return std::nullopt;
  return Listed{numbering.uid_validity, std::move(uids), std::move(known)};
}

// One folder, opened and searched one command after the other.
Result<Found> count_one(MailStore& source, const std::string& folder, const CountingPass& pass) {
  if (auto opened = source.examine(folder); !opened) {
    if (may_pass_over(folder, opened.error())) return Found{};
    return opened.error();
  }
  const Numbering numbering{source.uid_validity(), source.uid_next()};
  auto start = delta_start(pass, folder, numbering.uid_validity);
  const SearchCriteria query = folder_query(pass, start);
  // Taken before the search, so that the time given to the history is not later than the search
  // itself.
  const SearchTime at = now();
  auto uids = source.search(query);
  if (!uids) return uids.error();
  return searched(pass, folder, numbering, at, std::move(uids).value(), {}, std::move(start));
}

// Every folder's EXAMINE and search sent at once, each search with the
// delta start the history's UIDVALIDITY for it gives. A folder whose
// UIDVALIDITY turns out to be another one is searched again on its own.
Result<std::vector<Found>> count_at_once(MailStore& source, const std::vector<std::string>& folders,
                                         const CountingPass& pass) {
  std::vector<std::pair<std::string, SearchCriteria>> queries;
  std::vector<SyncRecorder::Start> assumed;
  for (const auto& folder : folders) {
    // The UIDVALIDITY of the last recorded run stands in for the real one, which is known only
    // once the folder has been opened.
    const auto recorded = pass.history != nullptr ? pass.history->recorded_uid_validity(folder) : std::nullopt;
    assumed.push_back(delta_start(pass, folder, recorded));
    queries.emplace_back(folder, folder_query(pass, assumed.back()));
  }
  const SearchTime at = now();  // no later than any of the searches
  auto answers = source.examine_and_search(queries, pass.views);
  if (!answers) return answers.error();
  std::vector<Found> out;
  // Answers are matched to folders by position, so queries, assumed and answers must keep the
  // order of folders.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    auto& answer = (*answers)[i];
    if (!answer.opened) {
      if (may_pass_over(folders[i], answer.opened.error())) {
        out.emplace_back();
        continue;
      }
      return answer.opened.error();
    }
    // Asks again with the UIDVALIDITY the server really gave. If the search was sent for UIDs
    // above 120 and this start has no such limit, the answer lacks 1 to 120 and cannot be used.
    auto start = delta_start(pass, folders[i], answer.uid_validity);
    // Stands before the check of answer.uids: a search sent with the wrong start is repeated even
    // when it failed, instead of ending the pass.
    if (!same_start(assumed[i], start)) {
      auto again = count_one(source, folders[i], pass);
      if (!again) return again.error();
      out.push_back(std::move(again).value());
      continue;
    }
    if (!answer.uids) return answer.uids.error();
    out.push_back(searched(pass, folders[i], {answer.uid_validity, answer.uid_next}, at,
                           std::move(answer.uids).value(), std::move(answer.known), std::move(start)));
  }
  return out;
}

bool can_count_at_once(const MailStore& source, const std::vector<std::string>& folders, const CountingPass& pass) {
  // Asked with the job's own criteria, before any delta start is added. One folder that does not
  // qualify sends the whole list down the one-by-one path; an empty list qualifies.
  return std::all_of(folders.begin(), folders.end(),
                     [&](const std::string& f) { return source.can_examine_and_search(f, pass.criteria); });
}

}  // namespace

Result<std::vector<CountedFolder>> count_messages(MailStore& source, const std::vector<std::string>& folders,
                                                  const CountingPass& pass) {
  std::vector<std::string> mail;
  for (const auto& name : folders)
    if (!is_virtual_folder(name)) mail.push_back(name);
  std::vector<Found> found;
  if (can_count_at_once(source, mail, pass)) {
    auto all = count_at_once(source, mail, pass);
    if (!all) return all.error();
    found = std::move(all).value();
  } else {
    for (const auto& name : mail) {
      auto one = count_one(source, name, pass);
      if (!one) return one.error();
      found.push_back(std::move(one).value());
    }
  }
  std::vector<CountedFolder> out;
  // Position in found, which has an entry for each mail folder and none for virtual ones. For A, a
  // virtual V and B, found[0] is A and found[1] is B.
  std::size_t k = 0;
  for (const auto& name : folders) {
    if (is_virtual_folder(name)) {
      // Runs only after all mail folders have been searched, so a failed search ends the pass
      // before any virtual folder is reported.
      if (pass.on_virtual)
        if (auto r = pass.on_virtual(name); !r) return r.error();
      continue;
    }
    // k moves on for a left-out folder too; otherwise later names would get another folder's UIDs.
    if (auto& listed = found[k++])
      out.push_back({name, std::move(listed->uids), listed->uid_validity, std::move(listed->known)});
  }
  return out;
}

Result<CountedFolder> count_again(MailStore& source, const std::string& folder, const CountingPass& pass) {
  CountingPass again = pass;
  // With this off, count_one answers nothing only for a folder that may be passed over, which then
  // comes back with no UIDs and no UIDVALIDITY.
  again.skip_empty = false;
  auto found = count_one(source, folder, again);
  if (!found) return found.error();
  CountedFolder out{folder, {}, std::nullopt, {}};
  if (*found) {
    out.uids = std::move((*found)->uids);
    out.uid_validity = (*found)->uid_validity;
  }
  spdlog::warn("The folder {} was made anew since it was counted; counted again: {} messages", folder,
               out.uids.size());
  return out;
}

Result<void> Renumberings::saw(std::size_t index, const std::string& folder) {
  // Another index starts again at 1. With a limit of 3, the first two calls in a row for a folder
  // succeed and the third gives the error.
  times_ = index_ == index ? times_ + 1 : 1;
  index_ = index;
  if (times_ >= kRecountLimit) return Error(fmt::format(kFolderKeptChanging, folder));
  return success();
}

// Counts what is left to hand over, as searched has already taken out the UIDs handled earlier.
std::uint32_t message_count(const std::vector<CountedFolder>& folders) {
  std::uint32_t n = 0;
  for (const auto& f : folders) n += static_cast<std::uint32_t>(f.uids.size());
  return n;
}

}  // namespace vo
