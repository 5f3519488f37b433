/*
 * Turns the lane setting into a usable count: "4x", "-1" or an overflowing number gives the
 * default 2, while 0 becomes 1 and 20 becomes 8.
 */
#include "transfer/flow_limits.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "common/settings_env.h"

namespace vo::flow {

std::size_t job_lanes_setting() {
  const std::string text = env_setting("VANTOREL_JOB_LANES", "");
  std::size_t lanes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lanes);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return kDefaultLanes;
  return std::clamp<std::size_t>(lanes, 1, kMostLanes);
}

}  // namespace vo::flow
