// A bounded hand-off between a producer thread and a consumer, so that one
// side's network waits overlap the other side's work while memory stays
// bounded by `capacity` items (plus one in each side's hands) and, where a
// slot weighs its items, by `budget` bytes: an item goes in while the
// items waiting and it together weigh no more, or when none waits.
//
// `close` (consumer side) drops what waits and wakes and releases a
// producer that waits for room, so the consumer can end at any time; the
// producer's put then answers false and it should return.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <optional>

#include "common/job_state.h"
#include "transfer/job_rules.h"

namespace vo {

template <typename T>
class HandOffSlot {
 public:
  explicit HandOffSlot(std::size_t capacity) : capacity_(capacity) {}
  HandOffSlot(std::size_t capacity, std::uint64_t budget, std::function<std::uint64_t(const T&)> weigh)
      : capacity_(capacity), budget_(budget), weigh_(std::move(weigh)) {}

  // Waits for room. False once the consumer has closed the slot.
  bool put(T item) {
    const std::uint64_t weight = weigh_ ? weigh_(item) : 0;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      return closed_ || items_.empty() || (items_.size() < capacity_ && (!weigh_ || held_ + weight <= budget_));
    });
    if (closed_) return false;
    items_.push_back({std::move(item), weight});
    held_ += weight;
    ready_.notify_one();
    return true;
  }

  T take() { return *take_within(std::nullopt); }

  // nullopt when nothing came within `limit`.
  std::optional<T> take_within(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lock(mutex_);
    const auto has_item = [&] { return !items_.empty(); };
    if (!limit)
      ready_.wait(lock, has_item);
    else if (!ready_.wait_for(lock, *limit, has_item))
      return std::nullopt;
    T item = std::move(items_.front().first);
    held_ -= items_.front().second;
    items_.pop_front();
    room_.notify_one();
    return item;
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    held_ = 0;
    room_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::deque<std::pair<T, std::uint64_t>> items_;  // with their weights
  std::size_t capacity_;
  std::uint64_t budget_ = 0;
  std::function<std::uint64_t(const T&)> weigh_;
  std::uint64_t held_ = 0;
  bool closed_ = false;
};

// The producer of a slot, on a thread of its own. However the consumer
// ends, the destructor closes the slot, calls `wake` (so a producer that
// waits on something else, such as a paused job, looks again at once) and
// joins the thread.
template <typename T>
class ProducerThread {
 public:
  ProducerThread(HandOffSlot<T>& slot, std::function<void()> wake, const std::function<void()>& body)
      : slot_(slot), wake_(std::move(wake)), thread_(body) {}
  ~ProducerThread() {
    slot_.close();
    if (wake_) wake_();
    thread_.join();
  }
  ProducerThread(const ProducerThread&) = delete;
  ProducerThread& operator=(const ProducerThread&) = delete;

 private:
  HandOffSlot<T>& slot_;
  std::function<void()> wake_;
  std::thread thread_;
};

// A producer's look at the job control before it reads more: as
// check_pause_stop, but a consumer that has ended (with an error, say)
// also ends a pause, so the producer is never kept waiting for a resume.
// On a stop, `stopped` is handed over so the consumer ends as stopped.
// False: the producer should return.
template <typename T>
bool producer_may_go_on(const MigrationManager& control, HandOffSlot<T>& slot, T stopped) {
  if (slot.closed()) return false;
  if (check_pause_stop(control, [&] { return !slot.closed(); }) == ControlCheck::Go) return true;
  if (control.get() == MigrationControl::Stopped) slot.put(std::move(stopped));
  return false;
}

}  // namespace vo
