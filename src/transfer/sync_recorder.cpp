#include "transfer/sync_recorder.h"

#include <algorithm>
#include <iterator>

namespace vo {

SyncRecorder::SyncRecorder(const StateManager* history, const FilterSettings& options, SyncDates dates,
                           Confirmed confirmed)
    : history_(history),
      key_(StateManager::sync_key(options.source_user.value_or(""), options.target_user.value_or(""),
                                  options.target_path.value_or(""))),
      delta_(options.delta_migration),
      dates_(dates),
      confirmed_(std::move(confirmed)) {}

SyncRecorder::~SyncRecorder() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (settler_.joinable()) settler_.join();
}

void SyncRecorder::set_pacing(std::size_t batch, std::chrono::milliseconds period, unsigned cost_factor) {
  std::lock_guard lock(mutex_);
  batch_ = batch;
  period_ = period;
  cost_factor_ = cost_factor;
}

SyncRecorder::Start SyncRecorder::delta_start(const std::string& folder,
                                              std::optional<std::uint32_t> uid_validity) const {
  if (!delta_ || history_ == nullptr) return {};
  auto record = history_->folder_state(key_, folder);
  if (!record) return {};
  if (uid_validity && record->uid_validity == uid_validity && record->highest_uid)
    return {record->highest_uid, {}, record->done_above};
  if (record->last_sync_date == kNeverFinished) return {};
  return {{}, record->last_sync_date};
}

std::optional<std::uint32_t> SyncRecorder::recorded_uid_validity(const std::string& folder) const {
  if (!delta_ || history_ == nullptr) return std::nullopt;
  auto record = history_->folder_state(key_, folder);
  return record ? record->uid_validity : std::nullopt;
}

void SyncRecorder::searched(const std::string& folder, std::optional<std::uint32_t> uid_validity, SyncInstant at,
                            std::vector<std::uint32_t> skipped, std::optional<std::uint32_t> uid_next) {
  std::lock_guard lock(mutex_);
  Folder& f = folders_[folder];
  if (f.uid_validity != uid_validity) {
    // Another numbering: nothing known of the folder's old UIDs holds.
    unwritten_ -= std::min(unwritten_, f.pending.size());
    f.pending.clear();
    f.beyond.clear();
    f.reached = f.written = std::nullopt;
    f.gap = f.beyond_unwritten = false;
  }
  f.uid_validity = uid_validity;
  f.uid_next = uid_next;
  f.searched_at = at;
  f.skipped = std::move(skipped);
  f.done = false;
}

void SyncRecorder::handled(const std::string& folder, Pending message) {
  {
    std::lock_guard lock(mutex_);
    folders_[folder].pending.push_back(message);
    ++unwritten_;
  }
  flush(Due::WhenPaced);
}

void SyncRecorder::delivered(const std::string& folder, std::uint32_t uid) {
  std::uint64_t item;
  {
    std::lock_guard lock(mutex_);
    item = ++items_;
  }
  handled(folder, {uid, item, true});
}

void SyncRecorder::passed_over(const std::string& folder, std::uint32_t uid) { handled(folder, {uid, 0, true}); }

void SyncRecorder::missing(const std::string& folder, std::uint32_t uid) { handled(folder, {uid, 0, false}); }

void SyncRecorder::done_beyond(const std::string& folder, std::uint32_t uid) {
  {
    std::lock_guard lock(mutex_);
    Folder& f = folders_[folder];
    if (!f.beyond.insert(uid).second) return;
    f.beyond_unwritten = true;
    ++unwritten_;
  }
  flush(Due::WhenPaced);
}

void SyncRecorder::delivered_other() {
  std::lock_guard lock(mutex_);
  ++items_;
}

void SyncRecorder::folder_done(const std::string& folder) {
  {
    std::lock_guard lock(mutex_);
    Folder& f = folders_[folder];
    f.done = true;
    if (dates_ == SyncDates::AtFolderEnd) f.date_due = dates_waiting_ = true;
  }
  flush(Due::WhenPaced);
}

void SyncRecorder::settle() {
  if (history_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    settle_waiting_ = true;
    if (!settler_.joinable()) settler_ = std::thread([this] { settle_later(); });
  }
  wake_.notify_all();
}

// Writes what settle() asked for once the pacing allows, unless a write
// came first; the job's thread goes on meanwhile.
void SyncRecorder::settle_later() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || settle_waiting_; });
    const auto allowed = last_write_ + cost_factor_ * last_cost_;
    if (wake_.wait_until(lock, allowed, [&] { return closing_; })) return;
    if (!settle_waiting_) continue;
    settle_waiting_ = false;
    lock.unlock();
    const bool written = flush(Due::Now);
    lock.lock();
    if (!written) settle_waiting_ = true;
  }
}

void SyncRecorder::finish(bool succeeded) {
  {
    std::lock_guard lock(mutex_);
    if (succeeded) {
      advance(items_);
      for (auto& [name, f] : folders_)
        if (f.done) f.date_due = true;
    }
  }
  flush(Due::Forced);
}

// Moves each folder's resume point over the messages that are safely done.
// Called with the mutex held.
void SyncRecorder::advance(std::uint64_t confirmed) {
  for (auto& [name, f] : folders_) {
    while (!f.pending.empty()) {
      const Pending& p = f.pending.front();
      if (!p.came) {
        // Everything below it that the folder held was looked at; the
        // point goes no further. (A server may name UIDs it never had:
        // they do not carry the point past UIDNEXT, where new mail comes.)
        if (!f.gap && f.uid_next) f.reached = std::max(f.reached.value_or(0), std::min(p.uid, *f.uid_next) - 1);
        f.gap = true;
      } else if (p.item > confirmed) {
        break;
      } else if (f.gap) {
        f.beyond_unwritten |= f.beyond.insert(p.uid).second;
      } else {
        f.reached = std::max(f.reached.value_or(0), p.uid);
      }
      f.pending.pop_front();
    }
    // Every listed message is done: those left out as done already, and
    // every other UID the folder held when it was searched, are behind
    // the point too, however high.
    if (f.done && f.pending.empty() && !f.gap) {
      if (!f.skipped.empty()) f.reached = std::max(f.reached.value_or(0), f.skipped.back());
      if (f.uid_next && *f.uid_next > 1) f.reached = std::max(f.reached.value_or(0), *f.uid_next - 1);
      f.skipped.clear();
    }
  }
}

bool SyncRecorder::flush(Due due) {
  if (history_ == nullptr) return true;
  // One write at a time: the job's thread does not wait for the settling
  // one, which writes everything due anyway.
  std::unique_lock one_at_a_time(writing_, std::defer_lock);
  if (due == Due::Forced)
    one_at_a_time.lock();
  else if (!one_at_a_time.try_lock())
    return due == Due::WhenPaced;
  const std::uint64_t confirmed = confirmed_ ? confirmed_() : 0;
  std::unique_lock lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (due != Due::Forced) {
    const auto since = now - last_write_;
    if (due == Due::WhenPaced && unwritten_ < batch_ && since < period_ && !dates_waiting_) return true;
    if (since < cost_factor_ * last_cost_) return false;
  }
  settle_waiting_ = false;
  advance(confirmed_ ? confirmed : items_);

  struct Write {
    std::string folder;
    std::optional<std::uint32_t> uid_validity, reached;
    std::optional<SyncInstant> date;
    std::vector<std::uint32_t> done_above;
  };
  std::vector<Write> writes;
  for (auto& [name, f] : folders_) {
    const bool uid_moved = f.uid_validity && f.reached && f.reached != f.written;
    const bool date_now = f.date_due && !f.date_written;
    const bool beyond_now = f.uid_validity && f.beyond_unwritten;
    if (!uid_moved && !date_now && !beyond_now) continue;
    Write w{name, f.uid_validity, f.uid_validity ? f.reached : std::nullopt, {}, {}};
    if (date_now) w.date = f.searched_at;
    if (f.uid_validity) {
      f.beyond.erase(f.beyond.begin(), f.beyond.upper_bound(f.reached.value_or(0)));
      w.done_above.assign(f.beyond.begin(), f.beyond.end());
    }
    writes.push_back(std::move(w));
    f.written = f.reached;
    f.beyond_unwritten = false;
    if (date_now) f.date_written = true;
  }
  unwritten_ = 0;
  dates_waiting_ = false;
  last_write_ = now;
  if (writes.empty()) return true;
  lock.unlock();

  const auto started = std::chrono::steady_clock::now();
  // A history that cannot be written costs the next run some repeated
  // work, never the job itself.
  (void)history_->update([&](MigrationState& state) {
    auto& records = state.history[key_];
    for (const auto& w : writes) {
      auto [it, fresh] = records.try_emplace(w.folder);
      FolderSyncState& r = it->second;
      if (fresh) r.last_sync_date = kNeverFinished;
      r.last_uid.reset();
      const bool same = w.uid_validity && r.uid_validity == w.uid_validity && r.highest_uid;
      if (w.reached) {
        // The same folder as recorded: the resume point only moves up (a
        // full run that stopped early has not undone an earlier run).
        if (same) {
          r.highest_uid = std::max(*r.highest_uid, *w.reached);
        } else {
          r.highest_uid = w.reached;
          r.done_above.clear();  // renumbered, or none recorded
        }
        r.uid_validity = w.uid_validity;
      }
      // What was done beyond the point joins what earlier jobs did beyond
      // it; it needs a point of the same numbering to stand beside, and
      // leaves once the point has passed it.
      if (!w.done_above.empty() && (w.reached || same)) {
        std::vector<std::uint32_t> merged;
        std::set_union(r.done_above.begin(), r.done_above.end(), w.done_above.begin(), w.done_above.end(),
                       std::back_inserter(merged));
        r.done_above = std::move(merged);
      }
      if (!r.highest_uid)
        r.done_above.clear();
      else
        std::erase_if(r.done_above, [&](std::uint32_t uid) { return uid <= *r.highest_uid; });
      if (w.date) r.last_sync_date = *w.date;
    }
  });
  lock.lock();
  last_cost_ = std::chrono::steady_clock::now() - started;
  last_write_ = std::chrono::steady_clock::now();
  return true;
}

}  // namespace vo
