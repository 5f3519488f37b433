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

namespace vo::flow {

// Messages per UID FETCH of sizes or of the rules' view (Message-ID
// header, body structure).
inline constexpr std::size_t kFetchGroupMessages = 50;

// A group of bodies is cut before it would ask for more than this (each
// body asked for as a range of about its announced size), so memory
// follows the largest message rather than fifty of them, whatever sizes
// the server announces.
inline constexpr std::uint64_t kBodyGroupBytes = 8ull << 20;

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

// Each batch waits for its answer before the next one goes out, so what
// the target stored is known batch by batch; that costs a round trip per
// batch. Over a link whose round trip is kFarRoundTrip or more, a batch
// takes one step of the sizes above per kBatchRoundTrip of it (at most
// kBatchSteps steps, and kBatchMostBytes), so the wait stays a small share
// of a batch's time however far the target is. Nearby it keeps the sizes
// above.
inline constexpr std::chrono::milliseconds kFarRoundTrip{15};
inline constexpr std::chrono::milliseconds kBatchRoundTrip{5};
inline constexpr std::int64_t kBatchSteps = 16;
inline constexpr std::uint64_t kBatchMostBytes = 64u << 20;

struct AppendBatch {
  std::size_t messages = kAppendBatchMessages;
  std::uint64_t bytes = kAppendBatchBytes;
};

inline AppendBatch append_batch(std::chrono::microseconds round_trip) {
  if (round_trip < kFarRoundTrip) return {};
  const std::int64_t steps = std::clamp<std::int64_t>(round_trip / kBatchRoundTrip, 1, kBatchSteps);
  return {kAppendBatchMessages * static_cast<std::size_t>(steps),
          std::min(kAppendBatchBytes * static_cast<std::uint64_t>(steps), kBatchMostBytes)};
}

// APPENDs sent without waiting for their answers (one message each, where
// the target does not offer MULTIAPPEND; a synchronizing literal waits
// only for its continuation request): at most this many, and no further
// one once the messages in flight reach this many bytes.
inline constexpr std::size_t kAppendsInFlight = 64;
inline constexpr std::size_t kAppendsInFlightBytes = 8u << 20;

}  // namespace vo::flow
