/*
 * Lanes wait in next() until the front folder may start. One mutex guards the flags and counters
 * they wait on. opened(), done() and call_off() can wake them; renumbered() only holds them back,
 * so it notifies nobody.
 */
#include "transfer/folder_queue.h"

#include <algorithm>

namespace vo {

FolderQueue::FolderQueue(std::size_t folders, KeepPlan* plan)
    : plan_(plan), opened_(folders, false), renumbered_(folders, false) {}

bool FolderQueue::may_start(std::size_t index) const {
  if (held_ > 0) return false;
  if (plan_ == nullptr) return true;
  const auto& leans_on = plan_->leans_on(index);
  return std::all_of(leans_on.begin(), leans_on.end(), [&](std::size_t i) { return opened_[i]; });
}

std::optional<std::size_t> FolderQueue::next() {
  std::unique_lock lock(mutex_);
  // The end is tested before may_start(), which would otherwise index past the last folder.
  changed_.wait(lock, [&] { return off_ || next_ == opened_.size() || may_start(next_); });
  if (off_ || next_ == opened_.size()) return std::nullopt;
  return next_++;
}

void FolderQueue::opened(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    if (opened_[index]) return;
    opened_[index] = true;
  }
  changed_.notify_all();
}

KeepPlan::Keeper FolderQueue::renumbered(std::size_t index, KeepPlan::Keeper unplanned) {
  std::lock_guard lock(mutex_);
  opened_[index] = false;
  // A repeated report must not raise held_ twice, as done() lowers it once.
  if (!renumbered_[index]) {
    renumbered_[index] = true;
    ++held_;
  }
  return plan_ != nullptr ? plan_->judge_while_read(index) : std::move(unplanned);
}

void FolderQueue::done(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    opened_[index] = true;
    if (!renumbered_[index]) return;
    renumbered_[index] = false;
    // With two folders held, the first done() leaves 1 and decides nothing; the second reaches 0
    // and decides under the lock, before any lane can take next_.
    if (--held_ == 0 && plan_ != nullptr) plan_->decide_again(next_);
  }
  changed_.notify_all();
}

void FolderQueue::call_off() {
  {
    std::lock_guard lock(mutex_);
    off_ = true;
  }
  changed_.notify_all();
}

bool FolderQueue::called_off() const {
  std::lock_guard lock(mutex_);
  return off_;
}

}  // namespace vo
