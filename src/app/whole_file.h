// Reading a whole file with the system's own error, never an exception: a
// directory, a device that fails or a file that vanishes reads as an errno
// (for a directory EISDIR, "Is a directory").
#pragma once

#include <filesystem>
#include <string>

namespace vo {

struct WholeFile {
  std::string bytes;
  int error = 0;        // errno of the failed open or read; 0 on success
  bool opened = false;  // false: the open failed
};

WholeFile read_whole_file(const std::filesystem::path& path);

}  // namespace vo
