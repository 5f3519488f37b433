// Running the project's programs from tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vo::test {

struct ProcessResult {
  int exit_code = -1;  // 128 + signal when killed by a signal
  std::string out;
  std::string err;
};

// Runs `argv` with `input` on standard input and waits for it; extra
// environment variables in `env` are added to the test's own.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = "",
                          const std::map<std::string, std::string>& env = {});

// The "filters" of a run_migration request to the command runner: no rule
// on, the folder tree kept, delta runs as `delta` says, the history kept
// under the two users.
inline std::string migration_filters_json(bool delta, const std::string& source_user,
                                          const std::string& target_user) {
  return R"({"removeDuplicates":false,"excludeAttachments":false,"excludeEmptyFolders":false,"namingConvention":"",)"
         R"("isDateFilterEnabled":false,"dateFrom":null,"dateTo":null,"searchFrom":"","searchTo":"","searchSubject":"",)"
         R"("combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":0,"maintainFolderTree":true,)"
         R"("deltaMigration":)" +
         std::string(delta ? "true" : "false") + R"(,"sourceUser":")" + source_user + R"(","targetUser":")" +
         target_user + R"(","targetPath":null})";
}

// Path of a program built into the build tree's bin directory.
std::string bin_path(const std::string& name);

// A whole file's bytes (empty when it cannot be read), and a file made or
// replaced with `text` (throws std::runtime_error when it cannot be written).
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// A fresh directory under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vo::test
