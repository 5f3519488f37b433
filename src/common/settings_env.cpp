/*
 * Reads the environment anew at every call, so no value is cached here.
 */
#include "common/settings_env.h"

#include <cstdlib>

namespace vo {

std::string env_setting(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  return v;
}

}  // namespace vo
