/*
 * Scans a mailbox name once, jumping over closed "&...-" runs.
 */
#include "common/mailbox/hierarchy.h"

namespace vo {

std::vector<std::size_t> delimiter_positions(std::string_view mailbox, char delimiter) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < mailbox.size(); ++i) {
    if (mailbox[i] == '&') {
      // Lands on the "-", which the loop then steps past; without one, only the "&" is skipped.
      const std::size_t end = mailbox.find('-', i + 1);
      if (end != std::string_view::npos) i = end;
      continue;
    }
    if (mailbox[i] == delimiter) positions.push_back(i);
  }
  return positions;
}

}  // namespace vo
