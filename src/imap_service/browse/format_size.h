// The size of a message as the message list shows it.
#pragma once

#include <cstdint>
#include <string>

namespace vo {

// Display text of a byte count: "{n} B" below 1024, then KB and MB with one
// decimal (1024 -> "1.0 KB", 1048576 -> "1.0 MB"); there is no larger unit.
std::string format_size(std::uint32_t bytes);

}  // namespace vo
