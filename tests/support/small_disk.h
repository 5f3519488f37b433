// A small file system of its own for tests that need a full disk: a tmpfs
// of a given size mounted on a fresh directory (as root), unmounted and
// removed with the object.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/process.h"

namespace vo::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // False when the mount was refused (not root); `why` says why.
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return dir_.path(); }

  // Fills the disk up to `left` free bytes with a file named `name`, to be
  // removed later to make room again.
  void fill_leaving(std::size_t left, const std::string& name = ".filler");
  std::size_t free_bytes() const;

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vo::test
