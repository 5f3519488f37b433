// Where the levels of an IMAP mailbox name meet. A name arrives as the
// server wrote it: in modified UTF-7 (RFC 3501 5.1.3) with the server's
// hierarchy delimiter (LIST "" "", RFC 3501 6.3.8) between its levels. The
// delimiter never stands inside an encoded "&...-" run, whose base64 may
// hold "," or "+" and, after decoding, any character at all; an "&"
// without its "-" begins no run (the name is not modified UTF-7, and is
// taken as written). The migration's target names and the converter's
// folders on disk both read a name by this rule.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vo {

// The offsets of `delimiter` in `mailbox` outside encoded runs, ascending.
std::vector<std::size_t> delimiter_positions(std::string_view mailbox, char delimiter);

}  // namespace vo
