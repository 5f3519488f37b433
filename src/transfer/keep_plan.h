// The duplicate rule's decisions for a job whose folders are copied side by
// side. The rule keeps the first copy of a Message-ID in the job's folder
// order; read folder after folder, it decides each message as the reading
// reaches it. Side by side, the folders are decided before the copy
// instead, in that order, from the views the count learned, so each folder
// is read with the same decisions whenever it runs.
//
// A folder made anew since it was counted has other messages: its new ones
// are judged as they are read, against the keys kept by the folders before
// it, and the folders that have not started yet are decided again once it
// is copied (FolderQueue holds them back meanwhile). A folder that left out
// a message for a key that an earlier folder keeps first "leans on" it and
// starts only once that folder has opened under its counted numbering, so
// it never leaves out a copy that a folder made anew no longer holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "imap_service/imap/mail_store.h"
#include "transfer/job_rules.h"

namespace vo {

class KeepPlan {
 public:
  // One folder as the count found it.
  struct Folder {
    std::string name;
    const std::vector<std::uint32_t>* uids = nullptr;  // ascending
    const KnownViews* known = nullptr;                 // the views of `uids`
  };
  using Keeper = std::function<bool(std::uint32_t uid, const FetchedMessage& view)>;

  // The plan of `folders`, in job order; nullopt when the duplicate rule is
  // off (the other rule needs no plan: it judges each message alone) or
  // some folder's views were not all learned. `rules` must outlive it.
  static std::optional<KeepPlan> make(const MessageRules& rules, std::vector<Folder> folders);

  // The decisions for the folder at `index`, as a grouped read's keep.
  Keeper keeper(std::size_t index) const;
  // The folders before `index` whose kept keys left some of its messages out.
  const std::vector<std::size_t>& leans_on(std::size_t index) const { return plans_[index]->leans_on; }
  // The keys the folder at `index` keeps (its first copies).
  const std::vector<std::string>& kept_keys(std::size_t index) const { return plans_[index]->kept_keys; }

  // The folder at `index` was made anew: its messages are judged as they are
  // read (on the reading thread of that folder alone), against the keys
  // kept by the folders before it and those it keeps itself.
  Keeper judge_while_read(std::size_t index);
  // Decides every folder from `first` on again, after the folders before it
  // (their decisions fixed, as made or as judged while read). Only while
  // no folder is being judged while read.
  void decide_again(std::size_t first);

 private:
  struct Plan {
    std::vector<std::uint32_t> left_out;  // ascending
    std::vector<std::string> kept_keys;
    std::vector<std::size_t> leans_on;
    // Being judged while read: its counted keys no longer hold.
    std::atomic<bool> judged{false};
  };
  KeepPlan(const MessageRules& rules, std::vector<Folder> folders);
  void decide(std::size_t index);
  // The first folder that keeps `key`, among those decided so far.
  std::optional<std::size_t> owner(const std::string& key) const;

  const MessageRules* rules_;
  std::vector<Folder> folders_;
  std::vector<std::unique_ptr<Plan>> plans_;  // by folder; stable for the keepers
  std::unordered_map<std::string, std::size_t> owners_;
};

// How a job's folders may be read side by side: on at most `lanes` lanes
// (and no more than there are folders), with the duplicate rule's plan
// when the rule is on, or on one lane, folder after folder, when the rule
// is on and the count did not learn every Message-ID.
struct SideBySide {
  std::size_t lanes = 1;
  std::optional<KeepPlan> plan;
};
SideBySide side_by_side(const MessageRules& rules, std::size_t lanes, std::vector<KeepPlan::Folder> folders);

}  // namespace vo
