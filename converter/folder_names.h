// Source folder names as folders on disk. An IMAP mailbox name arrives as
// the server wrote it: in modified UTF-7 (RFC 3501 5.1.3; "Gr&APwA3w-e" is
// "Grüße") and with the server's hierarchy delimiter between its levels
// ("Deep.L2.L3" with "." is L3 inside L2 inside Deep).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orrivel {

// The UTF-8 text of a modified UTF-7 name; nullopt when `name` is not
// valid modified UTF-7 (8-bit bytes, an "&" run that is not modified
// base64 of whole UTF-16 units ended by "-", a lone surrogate).
std::optional<std::string> decode_modified_utf7(std::string_view name);

// The levels of one source folder, outermost first.
struct FolderPath {
  std::vector<std::string> keys;   // the source name up to the end of each level, as written
  std::vector<std::string> names;  // each level's name, decoded when it is modified UTF-7
};

// Splits `name` at `delimiter` (one character, or "" for a name that is
// one level) outside encoded runs (common/mailbox/hierarchy.h); empty
// levels are dropped. Always at
// least one level.
FolderPath folder_path(std::string_view name, std::string_view delimiter);

}  // namespace orrivel
