#include "schedule_manager/cron_scheduler.h"

#include <exception>
#include <system_error>
#include <vector>

#include <spdlog/spdlog.h>

namespace vo {
namespace {

using std::chrono::sys_seconds;

// The timer thread re-reads the clock at least this often, so that a wall
// clock changed by hand or a machine woken from sleep is noticed soon even
// when the next firing is far away.
constexpr std::chrono::seconds kLongestNap{10};

}  // namespace

CronScheduler::CronScheduler(SchedulerClock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

Result<std::shared_ptr<CronScheduler>> CronScheduler::start(SchedulerClock clock) {
  std::shared_ptr<CronScheduler> s(new CronScheduler(std::move(clock)));
  try {
    s->thread_ = std::thread([raw = s.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return Error("CantInit");
  }
  return s;
}

CronScheduler::~CronScheduler() { shutdown(); }

sys_seconds CronScheduler::now_seconds() const { return std::chrono::floor<std::chrono::seconds>(clock_()); }

Result<CronScheduler::RegistrationId> CronScheduler::add(CronSchedule schedule, Callback callback) {
  // Planned outside the lock: the zone lookups are the slow part.
  auto next = schedule.next_after(now_seconds());
  std::lock_guard lock(mutex_);
  if (stopping_) return Error("CantAdd");
  RegistrationId id = next_id_++;
  registrations_.emplace(id, Registration{std::move(schedule), std::move(callback), next});
  dirty_ = true;
  cv_.notify_all();
  return id;
}

void CronScheduler::remove(RegistrationId id) {
  std::lock_guard lock(mutex_);
  registrations_.erase(id);
}

void CronScheduler::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    registrations_.clear();
    cv_.notify_all();
  }
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // called by one of our own callbacks: the loop ends after it
  else
    thread_.join();
}

void CronScheduler::wake() {
  std::lock_guard lock(mutex_);
  dirty_ = true;
  cv_.notify_all();
}

std::size_t CronScheduler::size() const {
  std::lock_guard lock(mutex_);
  return registrations_.size();
}

void CronScheduler::run() {
  std::unique_lock lock(mutex_);
  auto last_seen = clock_();
  while (!stopping_) {
    auto now = clock_();
    sys_seconds now_s = std::chrono::floor<std::chrono::seconds>(now);
    if (now + std::chrono::seconds(2) < last_seen) {
      for (auto& [id, r] : registrations_) r.next = r.schedule.next_after(now_s);
    }
    last_seen = now;

    std::vector<Callback> due;
    for (auto& [id, r] : registrations_) {
      if (r.next && *r.next <= now) {
        due.push_back(r.callback);
        r.next = r.schedule.next_after(now_s);
      }
    }
    if (!due.empty()) {
      lock.unlock();
      for (auto& callback : due) {
        try {
          callback();
        } catch (const std::exception& e) {
          spdlog::error("A scheduled callback failed: {}", e.what());
        }
      }
      lock.lock();
      continue;
    }

    auto nap = std::chrono::duration_cast<std::chrono::system_clock::duration>(kLongestNap);
    for (const auto& [id, r] : registrations_)
      if (r.next && *r.next - now < nap) nap = *r.next - now;
    dirty_ = false;
    cv_.wait_for(lock, nap, [this] { return stopping_ || dirty_; });
  }
}

}  // namespace vo
