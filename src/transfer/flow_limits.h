// How much of a job is in flight at once, in one place: how many messages
// one fetch asks for, how many bytes of bodies one group may hold, how
// many groups wait between the two sides of a job, and how large a batch
// of appends grows before the target stores it. Together they keep memory
// a small multiple of the largest message, whatever the folder size.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vo::flow {

// Messages per UID FETCH of sizes or of the rules' view (Message-ID
// fields, body structure) where the count did not learn them, and per
// group of bodies.
inline constexpr std::size_t kFetchGroupMessages = 50;

// A group of bodies is cut before it would ask for more than this (each
// body asked for as a range of about its announced size), so memory
// follows the largest message rather than fifty of them, whatever sizes
// the server announces.
inline constexpr std::uint64_t kBodyGroupBytes = 8ull << 20;

// How many folders a job reads side by side at most, each on a source
// connection of its own (a migration's with a target connection each): the
// VANTOREL_JOB_LANES setting, from 1 to kMostLanes; kDefaultLanes when
// unset or not a number. Two by default: the second connection takes most
// of what side by side pays (a target storing one message at a time kept
// busy on two mailboxes; a second folder read while the converter writes
// the first), and every lane holds its own few MB of messages in flight.
inline constexpr std::size_t kDefaultLanes = 2;
inline constexpr std::size_t kMostLanes = 8;
std::size_t job_lanes_setting();

// Items waiting between a job's fetching side and its sending side: one,
// so at most three exist at a time (one being sent, one waiting, one being
// fetched).
inline constexpr std::size_t kHandOffDepth = 1;

// A migration's messages waiting between its source side and its target
// side: as many as fit in this many bytes (a single larger one alone), at
// most kHandOffMessages of them. The source reads on into them while the
// target waits for an answer (a batch stored, a continuation request).
inline constexpr std::uint64_t kHandOffBytes = 8ull << 20;
inline constexpr std::size_t kHandOffMessages = 256;

// A MULTIAPPEND batch is stored once it holds this many messages or bytes,
// or when no further message has come for kAppendLinger (so progress never
// waits long on a slow source).
inline constexpr std::size_t kAppendBatchMessages = 64;
inline constexpr std::uint64_t kAppendBatchBytes = 16u << 20;
inline constexpr std::chrono::milliseconds kAppendLinger{200};

// A link whose round trip is this long or longer is far: reads look
// further ahead and APPENDs go in larger batches and windows, by one step
// per `step` of the round trip, from 1 to `most` steps; nearby, 1.
inline constexpr std::chrono::milliseconds kFarRoundTrip{15};

inline std::size_t far_steps(std::chrono::microseconds round_trip, std::chrono::milliseconds step, std::int64_t most) {
  if (round_trip < kFarRoundTrip) return 1;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(round_trip / step, 1, most));
}

// A grouped read looks further ahead over a link whose round trip is
// kFarRoundTrip or more: once more per kReadRoundTrip of it, at most
// kReadMostReach times as far as nearby (GroupPlan::reach).
inline constexpr std::chrono::milliseconds kReadRoundTrip{10};
inline constexpr std::int64_t kReadMostReach = 3;

inline std::size_t read_reach(std::chrono::microseconds round_trip) {
  return far_steps(round_trip, kReadRoundTrip, kReadMostReach);
}

// The shortest wait seen for the answer to a command that costs the server
// next to nothing (LIST "" "", CREATE): the round trip to it. Zero, as if
// nearby, until an answer has been timed.
class RoundTrip {
 public:
  template <typename Ask>
  auto timed(Ask ask) {
    const auto asked = std::chrono::steady_clock::now();
    auto answer = ask();
    saw(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked));
    return answer;
  }
  // A wait for such an answer, timed by the caller.
  void saw(std::chrono::microseconds waited) { shortest_ = shortest_ ? std::min(*shortest_, waited) : waited; }
  std::chrono::microseconds shortest() const { return shortest_.value_or(std::chrono::microseconds::zero()); }

 private:
  std::optional<std::chrono::microseconds> shortest_;
};

// APPENDs sent without waiting for their answers (one message each, where
// the target does not offer MULTIAPPEND; a synchronizing literal waits
// only for its continuation request): at most this many, and no further
// one once the messages in flight reach this many bytes.
inline constexpr std::size_t kAppendsInFlight = 64;
inline constexpr std::uint64_t kAppendsInFlightBytes = 8u << 20;

// A MULTIAPPEND batch waits for its answer before the next one goes out,
// so what the target stored is known batch by batch, and the APPENDs in
// flight wait for answers once they fill their window: both cost round
// trips. Over a link whose round trip is kFarRoundTrip or more, batch and
// window take one step of the sizes above per kAppendRoundTrip of it (at
// most kAppendSteps steps, and kAppendMostBytes), so the waits stay a
// small share of the time however far the target is. Nearby they keep the
// sizes above.
inline constexpr std::chrono::milliseconds kAppendRoundTrip{5};
inline constexpr std::int64_t kAppendSteps = 16;
inline constexpr std::uint64_t kAppendMostBytes = 64u << 20;

struct AppendLimits {
  std::size_t batch_messages = kAppendBatchMessages;
  std::uint64_t batch_bytes = kAppendBatchBytes;
  std::size_t in_flight = kAppendsInFlight;
  std::uint64_t in_flight_bytes = kAppendsInFlightBytes;
};

inline AppendLimits append_limits(std::chrono::microseconds round_trip) {
  const std::size_t steps = far_steps(round_trip, kAppendRoundTrip, kAppendSteps);
  return {kAppendBatchMessages * steps, std::min<std::uint64_t>(kAppendBatchBytes * steps, kAppendMostBytes),
          kAppendsInFlight * steps, std::min<std::uint64_t>(kAppendsInFlightBytes * steps, kAppendMostBytes)};
}

}  // namespace vo::flow
