// Host-side settings that deployments and tests may override through the
// environment; each has a built-in default.
#pragma once

#include <string>

namespace vo {

// The value of the environment variable `name` when it is set and not
// empty, else `fallback`.
std::string env_setting(const char* name, const std::string& fallback);

}  // namespace vo
