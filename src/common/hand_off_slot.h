// A bounded hand-off between a producer thread and a consumer, so that one
// side's waits overlap the other side's work while memory stays bounded by
// `capacity` items (plus one in each side's hands) and, where a slot
// weighs its items, by `budget` bytes: an item goes in while the items
// waiting and it together weigh no more, or when none waits.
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
#include <optional>
#include <utility>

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

}  // namespace vo
