/*
 * Each progress record is either sent or parked in held_, which keeps at most one. offer makes
 * that choice, and release lets the parked record out once due() is reached. Records of both kinds
 * leave through pass, which notes the folder and time that the next choice is measured against.
 */
#include "app/progress_pacing.h"

#include <chrono>
#include <cstdint>

#include "common/job_state.h"

namespace vo {
namespace {

std::string folder_of(const ojson& record) {
  auto it = record.find("folder");
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::uint64_t number_of(const ojson& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// A record that ends something the page must see: the job's last item, or
// a job that no longer runs.
bool is_final(const ojson& record) {
  // A missing or non-boolean flag counts as not running, so such a record is sent rather than
  // held.
  auto running = record.find("is_running");
  if (running == record.end() || !running->is_boolean() || !running->get<bool>()) return true;
  return number_of(record, "current") >= number_of(record, "total");
}

}  // namespace

std::vector<ProgressPacing::Event> ProgressPacing::offer(const std::string& event, const ojson& payload,
                                                         Clock::time_point now) {
  std::vector<Event> out;
  if (event != kProgressEvent) {
    if (held_) pass(out, std::move(*held_), now);
    held_.reset();
    out.push_back({event, payload});
    return out;
  }
  const std::string folder = folder_of(payload);
  const bool new_folder = last_folder_ != folder;
  // The held record is the last one of its folder once another folder starts.
  if (held_ && folder_of(*held_) != folder) pass(out, std::move(*held_), now);
  held_.reset();
  // With an interval of 80 ms, a record at 0 is sent, one at 30 is held, one at 50 replaces it,
  // and release sends that one from 80 on.
  if (new_folder || is_final(payload) || !last_sent_ || now - *last_sent_ >= interval_)
    pass(out, payload, now);
  else
    held_ = payload;
  return out;
}

std::optional<ProgressPacing::Clock::time_point> ProgressPacing::due() const {
  if (!held_) return std::nullopt;
  // A record is held only when one was sent before, so last_sent_ is set here whenever held_ is.
  return last_sent_ ? *last_sent_ + interval_ : Clock::time_point{};
}

std::vector<ProgressPacing::Event> ProgressPacing::release(Clock::time_point now) {
  std::vector<Event> out;
  auto when = due();
  if (!when || now < *when) return out;
  pass(out, std::move(*held_), now);
  held_.reset();
  return out;
}

void ProgressPacing::pass(std::vector<Event>& out, ojson payload, Clock::time_point now) {
  last_folder_ = folder_of(payload);
  last_sent_ = now;
  out.push_back({kProgressEvent, std::move(payload)});
}

}  // namespace vo
