// New files that never replace an existing one: a file has no name while
// it is written and goes into place under the first free name of
// "{stem}{ext}", "{stem} (2){ext}", "{stem} (3){ext}" ... The converter
// writes every export file so, and the app its downloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"

namespace vo {

// "{stem}" for 1, else "{stem} ({n})".
std::string numbered_name(const std::string& stem, std::uint64_t n);

// "Cannot write {path}: {system text of error}".
Error cannot_write(const std::filesystem::path& path, int error);

class UniqueFiles;

// A file this process writes. A new file has no name in its folder while
// it is written (a hidden temporary one where the file system cannot make
// nameless files); close() puts it in place under its name. So a write
// that fails or is cut off, by a full disk or a killed process, never
// leaves an empty or cut file under a real name: a file dropped without
// close() disappears.
class OutFile {
 public:
  OutFile() = default;
  OutFile(OutFile&& o) noexcept;
  OutFile& operator=(OutFile&& o) noexcept;
  ~OutFile();

  bool is_open() const { return fd_ >= 0; }
  // The file's name once it is in place (a reopened file: at once).
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // Writes all of `bytes`; on failure the file is cut back to what it held
  // before, so it never ends in part of a write.
  Result<void> write(std::string_view bytes);
  // Waits until what was written is on the disk.
  Result<void> sync();
  // Puts a new file in place and closes it.
  Result<void> close();
  // Closes without putting a new file in place (it disappears).
  void discard();

 private:
  friend class UniqueFiles;
  friend Result<OutFile> create_unique_file(const std::filesystem::path&, const std::string&, const std::string&);
  friend Result<OutFile> reopen_for_append(const std::filesystem::path&);
  Result<void> put_in_place();
  std::filesystem::path shown_path() const;

  int fd_ = -1;
  bool placed_ = false;             // under its name already (reopened)
  std::filesystem::path dir_;       // where a new file goes
  std::string stem_, ext_;          // the name it gets
  std::filesystem::path temp_;      // hidden temporary name, when it has one
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
  UniqueFiles* names_ = nullptr;    // the run's next free numbers, when it keeps them
};

// New files that close() puts in `dir` as "{stem}{ext}", or "{stem}
// (n){ext}" with the first n (2, 3, ...) whose name is free at that moment;
// a file is never replaced and a link never followed. There is no upper
// limit on n.
//
// One object serves one run and remembers, per name that was taken, the
// next number to try: the n-th file of a run named "Daily report" costs
// one or two attempts, not n. It must outlive the files it makes.
class UniqueFiles {
 public:
  Result<OutFile> create(const std::filesystem::path& dir, const std::string& stem, const std::string& ext);

 private:
  friend class OutFile;
  std::unordered_map<std::string, std::uint64_t> next_;  // only names that were found taken
};

// The same for a single file.
Result<OutFile> create_unique_file(const std::filesystem::path& dir, const std::string& stem, const std::string& ext);

// Reopens a file this process put in place earlier, to append to it.
Result<OutFile> reopen_for_append(const std::filesystem::path& path);

}  // namespace vo
