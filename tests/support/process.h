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

// Path of a program built into the build tree's bin directory.
std::string bin_path(const std::string& name);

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
