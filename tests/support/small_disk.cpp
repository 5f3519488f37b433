/*
 * Mounts a size-limited tmpfs over a temporary directory and fills it on request; a refused mount
 * is recorded rather than thrown, and the other calls then act on the file system beneath, so
 * mounted() has to be checked first.
 */
#include "support/small_disk.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vo::test {

SmallDisk::SmallDisk(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
    mounted_ = true;
  else
    why_ = std::string("cannot mount a tmpfs (the test needs root): ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Runs before dir_ removes the directory; the lazy detach works even while files there are open.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::size_t SmallDisk::free_bytes() const {
  struct statvfs st {};
  if (::statvfs(dir_.path().c_str(), &st) != 0) throw std::runtime_error("statvfs failed");
  return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::fill_leaving(std::size_t left, const std::string& name) {
  const std::size_t free = free_bytes();
  if (free <= left) return;
  std::ofstream out(dir_.path() / name, std::ios::binary | std::ios::app);
  out << std::string(free - left, '\0');
  // Closing flushes, so a failed write shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot fill the small disk");
}

}  // namespace vo::test
