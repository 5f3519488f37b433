// The login autostart entry: its two forms and the rewrite at every start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/autostart.h"
#include "support/process.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// Returns an empty string for a file that cannot be opened, so a missing entry shows up as a
// failed comparison with the expected text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Autostart, DesktopEntryQuotesTheProgram) {
  const AutostartEntry entry{"com.vantorel.orrivel", "Vantorel Orrivel", "/opt/My Apps/vantorel-orrivel"};
  EXPECT_EQ(xdg_autostart_entry(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vantorel Orrivel\n"
            "Exec=\"/opt/My Apps/vantorel-orrivel\" --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Reserved characters inside the quotes, "%" (a field code) and the
  // backslash that both escaping layers double.
  const std::pair<const char*, const char*> args[] = {
      {"/a/b", "\"/a/b\""},
      {"/a/$HOME/`x`", "\"/a/\\\\$HOME/\\\\`x\\\\`\""},
      {"/a/\"q\"", "\"/a/\\\\\"q\\\\\"\""},
      {"/a/100%", "\"/a/100%%\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
  };
  // Two layers of escaping apply. Inside the quotes a dollar sign, backtick, quote or backslash
  // gets a backslash in front, and then the string value doubles every backslash. So "$" ends up
  // with two backslashes before it, and a single backslash in the path becomes two and then four.
  // "%" is written twice instead, and the quotes are there even for a plain path such as /a/b.
  for (const auto& [in, out] : args) EXPECT_EQ(desktop_exec_arg(in), out) << in;
}

// The program and its argument are separate array strings, so the path needs no shell quoting,
// only XML escaping: the "&" in "V&O.app" has to become an entity or the plist would not parse.
TEST(Autostart, LaunchAgentPassesTheArgument) {
  const std::string plist =
      launch_agent_plist({"com.vantorel.orrivel", "Vantorel Orrivel", "/Applications/V&O.app/Contents/MacOS/v"});
  EXPECT_NE(plist.find("<key>Label</key>\n  <string>com.vantorel.orrivel</string>"), std::string::npos);
  EXPECT_NE(plist.find("<array>\n    <string>/Applications/V&amp;O.app/Contents/MacOS/v</string>\n"
                       "    <string>--autostart</string>\n  </array>"),
            std::string::npos)
      << plist;
  EXPECT_NE(plist.find("<key>RunAtLoad</key>\n  <true/>"), std::string::npos);
}

TEST(Autostart, EveryStartRewritesTheEntry) {
  test::TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the setenv below may invalidate the pointer from getenv. After
  // that, old only tells whether the variable was set at all.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const AutostartEntry entry{"com.vantorel.orrivel", "Vantorel Orrivel", "/usr/bin/vantorel-orrivel"};
  // The file is named after the identifier, not the display name, so changing the identifier would
  // leave the earlier entry behind under its own name.
  const fs::path file = dir.path() / "autostart" / "com.vantorel.orrivel.desktop";

  auto written = enable_autostart(entry);
  ASSERT_TRUE(written.ok()) << written.error_text();
  EXPECT_EQ(*written, file);
  EXPECT_EQ(slurp(file), xdg_autostart_entry(entry));

  fs::remove(file);  // the user removed the login item by hand
  // The autostart directory still exists here, unlike at the first call, so this covers writing
  // into a directory that is already there.
  ASSERT_TRUE(enable_autostart(entry).ok());
  EXPECT_EQ(slurp(file), xdg_autostart_entry(entry));

  // The temporary stream is closed at the end of this statement, so the stale text is on disk
  // before the rewrite. Its old path and Hidden line must both vanish: the entry is replaced as a
  // whole, not merged.
  std::ofstream(file) << "[Desktop Entry]\nExec=/old/place/vantorel-orrivel --autostart\nHidden=true\n";
  ASSERT_TRUE(enable_autostart(entry).ok());
  EXPECT_EQ(slurp(file), xdg_autostart_entry(entry));
  // Exactly one directory entry may remain, so the rewrites leave no temporary or backup file that
  // a desktop could take for a second login item.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Autostart, OnlyTheExactArgumentCounts) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"/usr/bin/vantorel-orrivel", "--autostart"}, true},
      {{"--autostart"}, true},  // the program path counts too
      {{"/usr/bin/vantorel-orrivel", "--autostart=1"}, false},
      {{"/usr/bin/vantorel-orrivel", "--AUTOSTART"}, false},
      {{"/usr/bin/vantorel-orrivel", "-autostart", " --autostart"}, false},
      {{}, false},
  };
  // The comparison covers the whole argument and its letter case, so a value after "=", capitals,
  // a single dash or a leading space do not count. An empty list is valid input and gives false.
  for (const auto& [args, expected] : cases) EXPECT_EQ(has_autostart_arg(args), expected) << ::testing::PrintToString(args);
}

}  // namespace
}  // namespace vo
