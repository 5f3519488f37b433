// Starting a program that the caller neither waits for nor reads: the
// system opener, the file manager. It inherits the standard streams and no
// other descriptor, and is reaped in the background so it never lingers as
// a zombie.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace vo {

// The error is the operating system's text (e.g. "No such file or directory").
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace vo
