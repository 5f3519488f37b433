#include "output_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_text.h"

namespace orrivel {
namespace fs = std::filesystem;

namespace {

Error system_error(const fs::path& p, int err) { return Error("Cannot write " + p.string() + ": " + std::strerror(err)); }

// Cuts to at most `max` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

std::string trim_blanks_and_dots(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '.')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '.')) --e;
  return s.substr(b, e - b);
}

std::string numbered(const std::string& stem, std::uint64_t n) {
  return n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
}

}  // namespace

std::string safe_component(std::string_view text, std::string_view fallback, std::size_t max_bytes) {
  std::string s = vo::valid_utf8(text);
  for (char& c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
  }
  s = trim_blanks_and_dots(cut_utf8(trim_blanks_and_dots(s), max_bytes));
  return s.empty() ? std::string(fallback) : s;
}

OutFile::OutFile(OutFile&& o) noexcept : file_(o.file_), path_(std::move(o.path_)), size_(o.size_) {
  o.file_ = nullptr;
}

OutFile& OutFile::operator=(OutFile&& o) noexcept {
  if (this != &o) {
    (void)close();
    file_ = o.file_;
    path_ = std::move(o.path_);
    size_ = o.size_;
    o.file_ = nullptr;
  }
  return *this;
}

OutFile::~OutFile() { (void)close(); }

Result<void> OutFile::write(std::string_view bytes) {
  if (file_ == nullptr) return Error("Cannot write " + path_.string() + ": the file is closed");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return system_error(path_, errno);
  size_ += bytes.size();
  return vo::success();
}

Result<void> OutFile::close() {
  if (file_ == nullptr) return vo::success();
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) return system_error(path_, errno);
  return vo::success();
}

Result<OutFile> UniqueFiles::create(const fs::path& dir, const std::string& stem, const std::string& ext) {
  const std::string key = (dir / (stem + ext)).string();
  auto known = next_.find(key);
  for (std::uint64_t n = known != next_.end() ? known->second : 1;; ++n) {
    fs::path p = dir / (numbered(stem, n) + ext);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return system_error(p, errno);
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
      int err = errno;
      ::close(fd);
      return system_error(p, err);
    }
    if (n > 1) next_[key] = n + 1;
    return OutFile(f, p);
  }
}

Result<OutFile> create_unique_file(const fs::path& dir, const std::string& stem, const std::string& ext) {
  return UniqueFiles().create(dir, stem, ext);
}

Result<OutFile> reopen_for_append(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return system_error(path, errno);
  std::FILE* f = ::fdopen(fd, "ab");
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    return system_error(path, err);
  }
  OutFile out(f, path);
  return out;
}

Result<fs::path> ensure_subdir(const fs::path& parent, const std::string& name) {
  for (int n = 1; n < 100000; ++n) {
    fs::path p = parent / numbered(name, n);
    if (::mkdir(p.c_str(), 0755) == 0) return p;
    if (errno != EEXIST) return system_error(p, errno);
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p;
  }
  return Error("Cannot write " + (parent / name).string() + ": no free folder name");
}

Result<fs::path> FolderDirs::dir_for(const FolderPath& path, std::size_t depth) {
  fs::path parent = root_;
  for (std::size_t level = 0; level < depth && level < path.keys.size(); ++level) {
    const std::string& key = path.keys[level];
    if (auto it = dirs_.find(key); it != dirs_.end()) {
      parent = it->second;
      continue;
    }
    std::string base = safe_component(path.names[level], "Folder");
    for (std::uint64_t n = 1;; ++n) {
      auto dir = ensure_subdir(parent, numbered(base, n));
      if (!dir) return dir;
      if (taken_.count(*dir) != 0) continue;
      taken_.insert(*dir);
      dirs_[key] = *dir;
      parent = *dir;
      break;
    }
  }
  return parent;
}

}  // namespace orrivel
