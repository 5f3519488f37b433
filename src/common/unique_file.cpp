/*
 * Writes files that get their final name only once they are complete. create opens a nameless or
 * hidden temporary file, write extends it and keeps size_ at the last complete write, and close
 * has put_in_place claim a free name before the descriptor is released. A non-negative fd_ means
 * ownership: moves hand it over, and discard, which the destructor also runs, closes it and
 * removes a temporary name. Files made by one UniqueFiles share its table of next numbers through
 * names_.
 */
#include "common/unique_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/json_text.h"

namespace vo {
namespace fs = std::filesystem;

std::string numbered_name(const std::string& stem, std::uint64_t n) {
  return n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
}

Error cannot_write(const fs::path& path, int error) {
  return Error("Cannot write " + path.string() + ": " + std::strerror(error));
}

OutFile::OutFile(OutFile&& o) noexcept
    : fd_(o.fd_),
      placed_(o.placed_),
      dir_(std::move(o.dir_)),
      stem_(std::move(o.stem_)),
      ext_(std::move(o.ext_)),
      temp_(std::move(o.temp_)),
      path_(std::move(o.path_)),
      size_(o.size_),
      names_(o.names_) {
  // Makes the source's destructor do nothing; otherwise it would close the descriptor now held
  // here.
  o.fd_ = -1;
}

OutFile& OutFile::operator=(OutFile&& o) noexcept {
  if (this != &o) {
    // The file held so far is given up first, and if it was not yet in place it disappears.
    discard();
    fd_ = o.fd_;
    placed_ = o.placed_;
    dir_ = std::move(o.dir_);
    stem_ = std::move(o.stem_);
    ext_ = std::move(o.ext_);
    temp_ = std::move(o.temp_);
    path_ = std::move(o.path_);
    size_ = o.size_;
    names_ = o.names_;
    o.fd_ = -1;
  }
  return *this;
}

OutFile::~OutFile() { discard(); }

// Before placement, error texts show the wanted name without a number, not the temporary one.
fs::path OutFile::shown_path() const { return placed_ ? path_ : dir_ / (stem_ + ext_); }

Result<void> OutFile::write(std::string_view bytes) {
  if (fd_ < 0) return Error("Cannot write " + shown_path().string() + ": the file is closed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because the cleanup calls may overwrite errno. size_ grows only after the
      // loop: if it is 100 and 30 of 50 new bytes got out, the file is cut back to 100.
      int err = errno;
      // Back to the last whole write (an appending file writes at the end
      // whatever the offset).
      if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) (void)::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
      return cannot_write(shown_path(), err);
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return success();
}

// Links the nameless file (or renames the temporary one) to the first free
// "{stem}{ext}", "{stem} (2){ext}" ...; both fail on a taken name instead
// of replacing it.
Result<void> OutFile::put_in_place() {
  // A nameless file is reachable through its descriptor's /proc link, which AT_SYMLINK_FOLLOW
  // resolves to the file itself.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  // The folder is part of the key, so equal stems in different folders are numbered separately.
  const std::string key = (dir_ / (stem_ + ext_)).string();
  std::uint64_t n = 1;
  if (names_ != nullptr)
    if (auto known = names_->next_.find(key); known != names_->next_.end()) n = known->second;
  for (;; ++n) {
    fs::path p = dir_ / (numbered_name(stem_, n) + ext_);
    int rc = temp_.empty() ? ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, p.c_str(), AT_SYMLINK_FOLLOW)
                           : ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && !temp_.empty() && errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: a link fails on a taken
      // name just the same.
      rc = ::link(temp_.c_str(), p.c_str());
      if (rc == 0) ::unlink(temp_.c_str());
    }
    if (rc == 0) {
      path_ = p;
      temp_.clear();
      // The first "Report" takes 1 and stores nothing; the second finds 1 taken, takes 2 and
      // stores 3; the third starts at 3.
      if (n > 1 && names_ != nullptr) names_->next_[key] = n + 1;
      return success();
    }
    // Only a taken name moves on to the next number; other errors would repeat without end.
    if (errno != EEXIST) return cannot_write(p, errno);
  }
}

Result<void> OutFile::sync() {
  if (fd_ < 0) return Error("Cannot write " + shown_path().string() + ": the file is closed");
  if (::fsync(fd_) != 0) return cannot_write(shown_path(), errno);
  return success();
}

Result<void> OutFile::close() {
  // Closing again, or after discard, counts as success.
  if (fd_ < 0) return success();
  if (!placed_) {
    if (auto placed = put_in_place(); !placed) {
      discard();
      return placed;
    }
    placed_ = true;
  }
  int fd = fd_;
  // Cleared before ::close, since Linux frees the descriptor even when close reports an error, and
  // a second close could hit a reused number.
  fd_ = -1;
  if (::close(fd) != 0) return cannot_write(path_, errno);
  return success();
}

void OutFile::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // temp_ is empty once a file is in place, so a placed file keeps its name.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Result<OutFile> UniqueFiles::create(const fs::path& dir, const std::string& stem, const std::string& ext) {
  OutFile out;
  out.dir_ = dir;
  out.stem_ = stem;
  out.ext_ = ext;
  out.names_ = this;
  // A nameless file needs /proc to be given a name later.
  static const bool nameless = ::access("/proc/self/fd", X_OK) == 0;
  if (nameless) out.fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (out.fd_ < 0) {
    // These three codes can mean that nameless files are not supported here, so the temporary name
    // is tried; others, such as a full disk, are final.
    if (nameless && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return cannot_write(dir / (stem + ext), errno);
    // The cut keeps the name at 113 bytes or less (1 + 100 + 12), under the usual 255-byte limit,
    // however long the stem.
    std::string pattern = (dir / ("." + cut_utf8(stem, 100) + ".part-XXXXXX")).string();
    // mkostemp replaces the X's in pattern, so temp_ is set afterwards. It creates the file with
    // mode 0600, hence the fchmod.
    out.fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out.fd_ < 0) return cannot_write(dir / (stem + ext), errno);
    ::fchmod(out.fd_, 0644);
    out.temp_ = pattern;
  }
  return out;
}

Result<OutFile> create_unique_file(const fs::path& dir, const std::string& stem, const std::string& ext) {
  auto file = UniqueFiles().create(dir, stem, ext);
  // The UniqueFiles above was a temporary and is already gone, so the pointer would dangle in
  // close().
  if (file) file->names_ = nullptr;  // nothing to remember for one file
  return file;
}

Result<OutFile> reopen_for_append(const fs::path& path) {
  OutFile out;
  // Without O_CREAT a missing file is an error, and O_NOFOLLOW refuses a symbolic link as the last
  // component.
  out.fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (out.fd_ < 0) return cannot_write(path, errno);
  struct stat st {};
  if (::fstat(out.fd_, &st) == 0) out.size_ = static_cast<std::uint64_t>(st.st_size);
  // Makes close() skip the naming step.
  out.placed_ = true;
  out.path_ = path;
  return out;
}

}  // namespace vo
