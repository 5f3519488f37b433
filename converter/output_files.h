// Files and folders inside the export's output folder. Every name made from
// message or folder text (subjects, senders, folder names) goes through
// here, so that it can neither leave the output folder nor replace a file
// that exists already: names are reduced to one safe path component, and
// a file goes into place under a free name only, with " (2)", " (3)" ...
// added on a clash (common/unique_file.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "common/unique_file.h"
#include "folder_names.h"

namespace orrivel {

using vo::Error;
using vo::Result;
using vo::create_unique_file;
using vo::OutFile;
using vo::reopen_for_append;
using vo::UniqueFiles;

// One path component made from free text: path separators, control
// characters and characters that other systems forbid in names become
// "_"; leading and trailing blanks and dots go; at most `max_bytes` bytes
// of valid UTF-8. Empty (or nothing left): `fallback`.
std::string safe_component(std::string_view text, std::string_view fallback, std::size_t max_bytes = 120);

// A real directory named `name` in `parent`: an existing directory is used
// as it is; when something else holds the name (a file, a link),
// "{name} (n)" is used instead.
Result<std::filesystem::path> ensure_subdir(const std::filesystem::path& parent, const std::string& name);

// One directory per level of the source folders under a root, nested as
// the levels are ("Deep/L2/L3"), each named after its decoded name. Two
// source folders never share a directory, also when their names reduce to
// the same component ("a/b" and "a_b" without a hierarchy).
class FolderDirs {
 public:
  explicit FolderDirs(std::filesystem::path root) : root_(std::move(root)) {}
  // The directory of the first `depth` levels of `path` (the root for 0),
  // made when missing.
  Result<std::filesystem::path> dir_for(const FolderPath& path, std::size_t depth);
  Result<std::filesystem::path> dir_for(const FolderPath& path) { return dir_for(path, path.keys.size()); }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> dirs_;  // by the level's source key
  std::set<std::filesystem::path> taken_;
};

}  // namespace orrivel
