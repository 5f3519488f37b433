// The producer side of a job's hand-off (common/hand_off_slot.h): the
// producer on a thread of its own, and its look at the job control.
#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "common/hand_off_slot.h"
#include "common/job_state.h"
#include "transfer/job_rules.h"

namespace vo {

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
