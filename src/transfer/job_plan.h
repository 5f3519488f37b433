// The plan of a job, as the export and the migration make it alike: which
// folders it covers, which of those are virtual or may be missing on the
// server, and the counting pass that finds each mail folder's messages
// before the first one moves.
//
// Blocking, on the job's thread, over the job's source store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imap_service/imap/mail_store.h"
#include "imap_service/providers/virtual_folders.h"
#include "transfer/search_criteria.h"
#include "transfer/sync_recorder.h"

namespace vo {

// The folders a job covers: those named, or when none is named every
// mailbox `listed` (the source's, MailStore::list) that can hold mail
// (\Noselect and \NonExistent names only stand for a level of the
// hierarchy), in the server's order.
Result<std::vector<std::string>> job_folders(Result<std::vector<ListedMailbox>> listed,
                                             const std::vector<std::string>& requested);

// Folders that some servers list only for some accounts (tasks, notes,
// journal, calendar, contacts, in any case): when the server refuses to
// open one of these, the counting pass goes on without it (may_pass_over).
bool may_be_missing(std::string_view folder);

// Whether the counting pass goes on without `folder` after it failed to
// open with `why`: only when the server refused that folder (a NO or BAD
// scoped to it) and it is one that may be missing. A lost connection or a
// stop ends the pass whatever the folder's name.
bool may_pass_over(std::string_view folder, const Error& why);

// One mail folder as the counting pass found it.
struct CountedFolder {
  std::string name;
  std::vector<std::uint32_t> uids;  // ascending
  std::optional<std::uint32_t> uid_validity;  // the numbering the UIDs belong to
  // What the pass learned of each of uids (CountingPass::views), or nothing.
  KnownViews known;
};

struct CountingPass {
  SearchCriteria criteria;         // the job's search (build_search_criteria)
  bool skip_empty = false;         // leave out folders where nothing matches
  SyncRecorder* history = nullptr;  // optional: where delta runs start; hears of every search
  // Called for each virtual folder in its place in the list; its error ends
  // the pass. Unset: virtual folders are passed over.
  std::function<Result<void>(const std::string& folder)> on_virtual;
  // What to learn of each message too (its size always with it), where the
  // store can give it in the same pass (MailStore::examine_and_search): the
  // reading then fetches no view before the bodies.
  std::optional<FetchItems> views;
};

// Opens each mail folder read-only (EXAMINE), adds the delta start the
// history gives for its UIDVALIDITY, and searches it, leaving out the UIDs
// the history says are handled already, and where the store can, learns
// the view of each message found (CountingPass::views). Answers the folders
// in the order given. A folder that cannot be opened ends the pass with
// the server's text, unless it may be passed over (may_pass_over); a failed
// search ends it.
Result<std::vector<CountedFolder>> count_messages(MailStore& source, const std::vector<std::string>& folders,
                                                  const CountingPass& pass);

// Counts one mail folder again, one that was made anew since it was
// counted (another UIDVALIDITY at its open): its new list, also when
// empty. The history hears of the new search, so nothing is recorded for
// the folder under its old numbering.
Result<CountedFolder> count_again(MailStore& source, const std::string& folder, const CountingPass& pass);

// How often a job counts a folder again before it gives up on it, and its
// error then.
inline constexpr int kRecountLimit = 3;
inline constexpr const char* kFolderKeptChanging = "The folder {} was made anew again and again while it was copied";

// The times in a row that the folder a job is at turned out made anew
// since it was counted: the job counts it again and goes on from it, until
// the kRecountLimit-th time, when it gives up.
class Renumberings {
 public:
  // Once more for the folder at `index` of the job's list, named `folder`:
  // kFolderKeptChanging when the job gives up on it.
  Result<void> saw(std::size_t index, const std::string& folder);

 private:
  std::optional<std::size_t> index_;
  int times_ = 0;
};

// How many messages the counted folders hold.
std::uint32_t message_count(const std::vector<CountedFolder>& folders);

}  // namespace vo
