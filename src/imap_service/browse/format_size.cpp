/*
 * Picks the unit by 1024 steps; the largest input gives "4096.0 MB", well within the buffer.
 */
#include "imap_service/browse/format_size.h"

#include <cstdio>

namespace vo {

std::string format_size(std::uint32_t bytes) {
  constexpr std::uint32_t kKiB = 1024;
  constexpr std::uint32_t kMiB = 1024 * 1024;
  char text[32];
  if (bytes < kKiB) {
    std::snprintf(text, sizeof text, "%u B", bytes);
  } else if (bytes < kMiB) {
    // The unit is chosen before rounding, so 1048575 shows as "1024.0 KB".
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
  }
  return text;
}

}  // namespace vo
