// The hand-off between a migration's source side and its target side:
// what waits in it stays within its byte budget (one larger item alone),
// and closing it releases a producer that waits for room.
#include "transfer/hand_off.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vo {
namespace {

using namespace std::chrono_literals;

TEST(HandOffSlot, WhatWaitsStaysWithinTheByteBudget) {
  // Weights in bytes; budget 10, at most 4 items.
  HandOffSlot<std::uint64_t> slot(4, 10, [](const std::uint64_t& w) { return w; });
  const std::vector<std::uint64_t> items = {4, 5, 3, 25, 1, 1, 1, 1, 1, 6};
  std::atomic<std::uint64_t> waiting{0};  // bytes put and not taken
  bool too_much = false;
  std::thread producer([&] {
    for (auto w : items) {
      ASSERT_TRUE(slot.put(w));
      waiting += w;
    }
  });
  std::vector<std::uint64_t> taken;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::this_thread::sleep_for(20ms);  // a slow consumer: the producer runs ahead as far as it may
    // What waits is counted before the take: after it, the producer may
    // already have put more into the room the take made.
    const std::uint64_t held = waiting.load();
    const std::uint64_t w = slot.take();
    // Before it was taken, the slot held at most the budget, or this one
    // item alone when it is larger.
    if (held > std::max<std::uint64_t>(10, w)) too_much = true;
    waiting -= w;
    taken.push_back(w);
  }
  producer.join();
  EXPECT_EQ(taken, items) << "every item once, in order, the large one too";
  EXPECT_FALSE(too_much);
}

TEST(HandOffSlot, ClosingReleasesAProducerThatWaitsForRoom) {
  HandOffSlot<std::uint64_t> slot(4, 10, [](const std::uint64_t& w) { return w; });
  ASSERT_TRUE(slot.put(8));
  std::atomic<bool> answered{false}, put{true};
  std::thread producer([&] {
    put = slot.put(5);  // over the budget: waits
    answered = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(answered);
  slot.close();
  producer.join();
  EXPECT_FALSE(put);
}

}  // namespace
}  // namespace vo
