// Hands out a job's folders to the lanes that copy them side by side: in
// job order, each to one lane, so every folder is read and stored on one
// pair of connections and keeps its order in the target.
//
// With the duplicate rule on (KeepPlan), a folder starts only once every
// folder it leans on has opened under its counted numbering; after a
// folder turned out made anew, no further folder starts until it is
// copied, and the folders not started yet are then decided again.
//
// Threads: every member may be called from any lane's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "transfer/keep_plan.h"

namespace vo {

class FolderQueue {
 public:
  // `plan`: the duplicate rule's plan, or null when the rule is off.
  FolderQueue(std::size_t folders, KeepPlan* plan);

  // The next folder to copy, once it may start; nullopt when none is left
  // or the job was called off.
  std::optional<std::size_t> next();
  // The folder opened under its counted numbering (or its new one, once
  // counted again): those leaning on it may start.
  void opened(std::size_t index);
  // The folder turned out made anew: no further folder starts until it is
  // done. The keep for its new messages: judged while read under the plan,
  // `unplanned` without one.
  KeepPlan::Keeper renumbered(std::size_t index, KeepPlan::Keeper unplanned);
  // The folder is copied.
  void done(std::size_t index);
  // No further folder starts; next() answers nullopt from now on.
  void call_off();
  bool called_off() const;

 private:
  bool may_start(std::size_t index) const;

  KeepPlan* plan_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> opened_;
  std::vector<bool> renumbered_;
  std::size_t next_ = 0;
  std::size_t held_ = 0;  // folders made anew that are not copied yet
  bool off_ = false;
};

}  // namespace vo
