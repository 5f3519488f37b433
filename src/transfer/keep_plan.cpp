/*
 * Decides which messages of each folder stay out of the copy by walking the folders in job order
 * over one shared map from duplicate key to the folder that keeps it. Deciding a folder fills its
 * list of left-out UIDs, and its keeper then only looks UIDs up there. A folder judged while read
 * collects its kept keys afresh, and deciding again rebuilds the map from the fixed folders before
 * it goes through the later ones.
 */
#include "transfer/keep_plan.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vo {

std::optional<KeepPlan> KeepPlan::make(const MessageRules& rules, std::vector<Folder> folders) {
  if (!rules.view().message_id) return std::nullopt;
  // Views are matched to UIDs by position in decide, so a differing count would pair them wrongly
  // or read past the end.
  for (const auto& f : folders)
    if (f.known == nullptr || f.known->views.size() != f.uids->size()) return std::nullopt;
  KeepPlan plan(rules, std::move(folders));
  plan.decide_again(0);
  return plan;
}

KeepPlan::KeepPlan(const MessageRules& rules, std::vector<Folder> folders)
    : rules_(&rules), folders_(std::move(folders)) {
  for (std::size_t i = 0; i < folders_.size(); ++i) plans_.push_back(std::make_unique<Plan>());
}

KeepPlan::Keeper KeepPlan::keeper(std::size_t index) const {
  const Plan* plan = plans_[index].get();
  // The list is read at each call, so an existing keeper follows a later decide_again. The binary
  // search relies on decide adding UIDs in ascending order.
  return [plan](std::uint32_t uid, const FetchedMessage&) {
    return !std::binary_search(plan->left_out.begin(), plan->left_out.end(), uid);
  };
}

KeepPlan::Keeper KeepPlan::judge_while_read(std::size_t index) {
  Plan* plan = plans_[index].get();
  plan->kept_keys.clear();
  plan->judged = true;
  // Shared, because copies of the returned std::function must see one set of keys.
  auto own = std::make_shared<std::unordered_set<std::string>>();
  // Captures `this`, so the plan must stay where it is while this keeper is in use.
  return [this, index, plan, own](std::uint32_t uid, const FetchedMessage& view) {
    if (auto key = rules_->duplicate_key_of(folders_[index].name, uid, view)) {
      const auto first = owner(*key);
      // A key of a folder before this one that is itself judged while read
      // counts for nothing here: that folder's new messages may not hold it.
      // Copied twice at worst, never left out.
      const bool kept_before = first && *first < index && !plans_[*first]->judged;
      // For index 2, a key owned by folder 0 leaves the message out unless folder 0 is being
      // judged; one owned by folder 2 comes from its old count and is ignored.
      if (kept_before || !own->insert(*key).second) return false;
      plan->kept_keys.push_back(std::move(*key));
    }
    return !rules_->attachment_leaves_out(view);
  };
}

void KeepPlan::decide_again(std::size_t first) {
  owners_.clear();
  for (std::size_t i = 0; i < first && i < plans_.size(); ++i) {
    plans_[i]->judged = false;
    // emplace leaves an existing entry alone, so the earliest folder stays the owner.
    for (const auto& key : plans_[i]->kept_keys) owners_.emplace(key, i);
  }
  for (std::size_t i = first; i < plans_.size(); ++i) decide(i);
}

void KeepPlan::decide(std::size_t index) {
  Plan& plan = *plans_[index];
  plan.left_out.clear();
  plan.kept_keys.clear();
  plan.leans_on.clear();
  const Folder& folder = folders_[index];
  for (std::size_t i = 0; i < folder.uids->size(); ++i) {
    const std::uint32_t uid = (*folder.uids)[i];
    const FetchedMessage& view = folder.known->views[i];
    if (auto key = rules_->duplicate_key_of(folder.name, uid, view)) {
      // Looks up and claims in one step: if UIDs 5 and 9 of folder 1 share a new key, 5 claims it
      // and 9 is left out, without folder 1 leaning on itself.
      const auto [kept_by, first] = owners_.emplace(*key, index);
      if (!first) {
        plan.left_out.push_back(uid);
        if (kept_by->second != index && std::find(plan.leans_on.begin(), plan.leans_on.end(), kept_by->second) ==
                                            plan.leans_on.end())
          plan.leans_on.push_back(kept_by->second);
        continue;
      }
      plan.kept_keys.push_back(std::move(*key));
    }
    if (rules_->attachment_leaves_out(view)) plan.left_out.push_back(uid);
  }
}

SideBySide side_by_side(const MessageRules& rules, std::size_t lanes, std::vector<KeepPlan::Folder> folders) {
  lanes = std::min(lanes, folders.size());
  if (lanes <= 1 || !rules.view().message_id) return {lanes, std::nullopt};
  auto plan = KeepPlan::make(rules, std::move(folders));
  if (!plan) return {1, std::nullopt};
  return {lanes, std::move(plan)};
}

std::optional<std::size_t> KeepPlan::owner(const std::string& key) const {
  auto it = owners_.find(key);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vo
