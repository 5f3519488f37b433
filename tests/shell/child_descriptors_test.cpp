// Programs the app starts (the system opener through spawn_detached, the
// converter through start_child) get the standard streams and no other
// descriptor of the app: not the log file, not a file some library opened
// without close-on-exec.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "app/app_log.h"
#include "app/spawn.h"
#include "support/process.h"
#include "transfer/child_process.h"

namespace vo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ChildDescriptors, OnlyTheStandardStreamsReachAChild) {
  test::TempDir dir;
  auto log = configure_app_log(dir.path() / "logs", "Vantorel-Orrivel");
  ASSERT_TRUE(log.ok()) << log.error_text();
  spdlog::info("the log is open");
  // What a library might leave open: no close-on-exec.
  const fs::path stray = dir.path() / "stray-file";
  const int stray_fd = ::open(stray.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(stray_fd, 0);

  // The child lists where its shell's descriptors lead (one per line).
  const fs::path lister = dir.path() / "list-fds";
  std::ofstream(lister) << "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done; exit 0\n";
  fs::permissions(lister, fs::perms::owner_all);

  struct Way {
    const char* name;
    std::string listing;
  };
  std::vector<Way> ways;

  // The opener's way: the listing goes to a file named by the argument.
  const fs::path listed = dir.path() / "listed";
  const fs::path wrapper = dir.path() / "opener";
  std::ofstream(wrapper) << "#!/bin/sh\n" << lister.string() << " > \"$1.part\"; mv \"$1.part\" \"$1\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  ASSERT_TRUE(spawn_detached(wrapper.string(), {listed.string()}).ok());
  for (int i = 0; i < 200 && !fs::exists(listed); ++i) std::this_thread::sleep_for(50ms);
  ways.push_back({"spawn_detached", read_all(listed)});

  // The converter's way: the listing comes on the child's standard output.
  auto child = start_child(lister.string());
  ASSERT_TRUE(child.ok()) << child.error_text();
  std::string out;
  while (auto e = child->events->next(30s))
    if (e->kind == ChildEvent::Kind::Output) out += e->text + "\n";
  ways.push_back({"start_child", out});

  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    EXPECT_FALSE(way.listing.empty());
    EXPECT_EQ(way.listing.find(stray.string()), std::string::npos) << way.listing;
    EXPECT_EQ(way.listing.find(log->string()), std::string::npos) << way.listing;
  }
  ::close(stray_fd);
}

}  // namespace
}  // namespace vo
