/*
 * Loads a file into memory in 16 KB chunks, reporting a failed open or read as an errno value in
 * the result.
 */
#include "app/whole_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vo {

WholeFile read_whole_file(const std::filesystem::path& path) {
  WholeFile out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  out.opened = true;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      // Bytes gathered before the failure are dropped, so an error never comes with partial
      // content.
      out.bytes.clear();
      break;
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace vo
