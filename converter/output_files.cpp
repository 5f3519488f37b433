/*
 * Turns free text into path components and directories below the export's root. safe_component
 * reduces a name to one component, ensure_subdir makes or reuses a directory, and
 * FolderDirs::dir_for uses both for each new level of a source folder. A level once resolved is
 * remembered by its source key, so later messages of that folder reuse its directory.
 */
#include "output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_text.h"

namespace orrivel {
namespace fs = std::filesystem;

namespace {

std::string trim_blanks_and_dots(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '.')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '.')) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string safe_component(std::string_view text, std::string_view fallback, std::size_t max_bytes) {
  std::string s = vo::valid_utf8(text);
  for (char& c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
  }
  // The second trim is needed because the cut can expose a blank or dot: "abc def" cut to 4 bytes
  // is "abc ", then "abc". A name such as ".." ends up empty and takes the fallback.
  s = trim_blanks_and_dots(vo::cut_utf8(trim_blanks_and_dots(s), max_bytes));
  return s.empty() ? std::string(fallback) : s;
}

Result<fs::path> ensure_subdir(const fs::path& parent, const std::string& name) {
  for (int n = 1; n < 100000; ++n) {
    fs::path p = parent / vo::numbered_name(name, n);
    if (::mkdir(p.c_str(), 0755) == 0) return p;
    if (errno != EEXIST) return vo::cannot_write(p, errno);
    struct stat st {};
    // lstat does not follow links, so a link to a directory is passed over and the next number is
    // tried.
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
      auto dir = ensure_subdir(parent, vo::numbered_name(base, n));
      if (!dir) return dir;
      // A directory left on disk earlier is reused, but not one given to another key: after "a/b"
      // took "a_b", the key "a_b" moves on to n = 2.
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
