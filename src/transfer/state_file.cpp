/*
 * Keeps rewrites of one file from colliding and from leaving it half written. A caller takes the
 * file's lock first, then reads, changes and replaces the file while holding it; the replace
 * functions take no lock themselves. Both of them end in the same temporary-file routine, and a
 * file that cannot be parsed can be renamed aside before its replacement is written.
 */
#include "transfer/state_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vo {
namespace fs = std::filesystem;

namespace {

std::string key_of(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  // If the absolute path cannot be worked out, the path as given still serves as the key.
  return (ec ? file : abs).lexically_normal().string();
}

Error file_error(const fs::path& file, int err) { return Error(file.string() + ": " + std::strerror(err)); }

}  // namespace

std::unique_lock<std::mutex> lock_state_file(const fs::path& file) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* m = nullptr;
  {
    std::lock_guard guard(table_mutex);
    auto& slot = locks[key_of(file)];
    if (!slot) slot = std::make_unique<std::mutex>();
    // The map owns each mutex through a pointer and entries are never erased, so m stays valid
    // after the table is unlocked. Waiting for the file's mutex happens outside the table lock, so
    // one busy file does not hold up the others.
    m = slot.get();
  }
  return std::unique_lock<std::mutex>(*m);
}

Result<void> replace_file_atomically(const fs::path& file, std::string_view bytes) {
  return replace_file_atomically(file, [bytes](const ByteSink& sink) { sink(bytes); });
}

Result<void> replace_file_atomically(const fs::path& file, const std::function<void(const ByteSink&)>& produce) {
  fs::path dir = file.parent_path();
  // The temporary file must share the target's directory, since a rename cannot cross file
  // systems.
  std::string pattern = (dir.empty() ? fs::path(".") : dir).string() + "/." + file.filename().string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return file_error(file, errno);
  // The error number arrives by value because close and unlink may overwrite errno.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(name.data());
    return file_error(file, err);
  };
  int write_error = 0;
  produce([&](std::string_view bytes) {
    std::size_t off = 0;
    while (write_error == 0 && off < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) write_error = errno;
      else off += static_cast<std::size_t>(n);
    }
    return write_error == 0;
  });
  if (write_error != 0) return fail(write_error);
  // Synced before the rename, so the new name never points at content still unwritten.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(name.data());
    return file_error(file, err);
  }
  if (::rename(name.data(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(name.data());
    return file_error(file, err);
  }
  return success();
}

Result<fs::path> set_aside_unreadable(const fs::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string base = file.string() + ".unreadable-" + stamp;
  for (int i = 1; i < 1000; ++i) {
    fs::path target = i == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(i));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (::rename(file.c_str(), target.c_str()) != 0) return file_error(file, errno);
    return target;
  }
  return Error(file.string() + ": no free name to keep the unreadable file");
}

}  // namespace vo
