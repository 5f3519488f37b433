// Finding the default Thunderbird profile on both layouts: the macOS one
// (Library/Thunderbird with a Profiles folder) and the Linux one
// (~/.thunderbird, the snap and the flatpak folders, profiles next to
// profiles.ini).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/assembly.h"
#include "app/dispatcher.h"
#include "app/headless_platform.h"
#include "app/thunderbird.h"
#include "support/process.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// One row of the detection table. A row sets either `profile` or `error` and leaves the other
// null; the loop looks at `error` first.
struct Case {
  const char* name;
  // Chooses which function lists the candidate folders, so both layouts are tested on whatever
  // system runs the test.
  bool macos;
  const char* root;      // the Thunderbird folder below the home
  // Null and empty are different cases: null creates no file, while "" creates an empty one, and
  // the two lead to different results.
  const char* ini;       // profiles.ini; nullptr: none
  std::vector<const char*> dirs;   // folders to create below the Thunderbird folder
  std::vector<const char*> files;  // files to create below the Thunderbird folder
  // Names the profile folder only. The loop adds `Mail/Local Folders` before comparing, since that
  // is what detection answers.
  const char* profile;   // expected profile below the Thunderbird folder ("/" prefix: absolute, "@" the home)
  const char* error;     // or the expected error
};

TEST(Thunderbird, ProfileDetectionTable) {
  // Rows with several profiles check precedence: an install section wins over a section flagged
  // Default=1, and that flag wins over a section merely named default. Folder names count only
  // when profiles.ini leads to no existing folder.
  const Case cases[] = {
      {"install section names the profile", true, "Library/Thunderbird",
       "[Install4F96D1932A9F858E]\nDefault=Profiles/k2x.default-release\nLocked=1\n\n"
       "[Profile0]\nName=other\nIsRelative=1\nPath=Profiles/zzz.other\nDefault=1\n",
       {"Profiles/k2x.default-release", "Profiles/zzz.other"}, {}, "Profiles/k2x.default-release", nullptr},
      {"flag line tries a folder named 1, then the default section", true, "Library/Thunderbird",
       "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/k2x.default\nDefault=1\n\n[General]\nStartWithLastProfile=1\n",
       {"Profiles/k2x.default"}, {}, "Profiles/k2x.default", nullptr},
      {"absolute path of a default section", true, "Library/Thunderbird",
       "[Profile0]\nName=ext\nIsRelative=0\nPath=@/elsewhere/p1\nDefault=1\n", {}, {}, "@/elsewhere/p1", nullptr},
      {"default section's folder gone: a folder named default", true, "Library/Thunderbird",
       "[Profile0]\nIsRelative=1\nPath=Profiles/gone.default\nDefault=1\n", {"Profiles/k2x.default"}, {},
       "Profiles/k2x.default", nullptr},
      {"nothing named default", true, "Library/Thunderbird", "[General]\nStartWithLastProfile=1\n",
       {"Profiles/work"}, {"Profiles/default.txt"}, nullptr, "Could not detect an active Thunderbird profile path."},
      {"empty profiles.ini goes to the folder names", true, "Library/Thunderbird", "", {"Profiles/ab.default"}, {},
       "Profiles/ab.default", nullptr},
      {"profile without Mail folder is still answered", true, "Library/Thunderbird",
       "[Install1]\nDefault=Profiles/p.default-release\n", {"Profiles/p.default-release"}, {},
       "Profiles/p.default-release", nullptr},
      {"linux install section", false, ".thunderbird",
       "[Install4F96D1932A9F858E]\nDefault=abcd.default-release\nLocked=1\n\n[Profile0]\nName=x\nIsRelative=1\n"
       "Path=zz.other\nDefault=1\n",
       {"abcd.default-release", "zz.other"}, {}, "abcd.default-release", nullptr},
      {"linux default section", false, ".thunderbird",
       "[Profile1]\nName=default\nIsRelative=1\nPath=q1.default\n\n[Profile0]\nName=main\nIsRelative=1\nPath=m7.main\n"
       "Default=1\n",
       {"q1.default", "m7.main"}, {}, "m7.main", nullptr},
      {"linux folder names are listed next to profiles.ini", false, ".thunderbird", "[General]\nVersion=2\n",
       {"Crash Reports", "k9.default-esr"}, {}, "k9.default-esr", nullptr},
      {"linux snap folder", false, "snap/thunderbird/common/.thunderbird", "[Install1]\nDefault=s1.default\n",
       {"s1.default"}, {}, "s1.default", nullptr},
      {"linux flatpak folder", false, ".var/app/org.mozilla.Thunderbird/.thunderbird",
       "[Install1]\nDefault=f1.default\n", {"f1.default"}, {}, "f1.default", nullptr},
      {"no Thunderbird folder", false, nullptr, nullptr, {}, {}, nullptr,
       "Thunderbird folder not found. Is Thunderbird installed?"},
      {"folder without profiles.ini", true, "Library/Thunderbird", nullptr, {"Profiles"}, {}, nullptr,
       "Thunderbird profiles.ini not found."},
      {"profiles.ini that is not UTF-8", false, ".thunderbird", "[Install1]\nDefault=\xff\xfe.default\n", {}, {},
       nullptr, "Could not read profiles.ini: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to each failure message inside the loop, which would otherwise look
    // alike for all rows.
    SCOPED_TRACE(c.name);
    // Each row gets its own empty home, so folders of an earlier row cannot be found by a later
    // one.
    test::TempDir home;
    const fs::path tb = c.root ? home.path() / c.root : fs::path();
    if (c.root) {
      fs::create_directories(tb);
      for (const char* d : c.dirs) fs::create_directories(tb / d);
      // Runs after the folders are made, because a stream does not create missing parents.
      // `Profiles/default.txt` has a matching name but is a plain file, and so must not count as a
      // profile.
      for (const char* f : c.files) std::ofstream(tb / f) << "x";
    }
    std::string ini = c.ini ? c.ini : "";
    // The home's path is known only at run time, so the table writes `@` for it:
    // `Path=@/elsewhere/p1` becomes the temporary home followed by `/elsewhere/p1`.
    for (auto at = ini.find('@'); at != std::string::npos; at = ini.find('@')) ini.replace(at, 1, home.path().string());
    // Tests `c.ini` and not the string, so that an empty text still creates the file. Binary mode
    // keeps the bytes as given, including the ones that are not UTF-8.
    if (c.ini) std::ofstream(tb / "profiles.ini", std::ios::binary) << ini;
    // Made for every row, outside the Thunderbird folder, so it can be reached only through an
    // absolute path in profiles.ini.
    fs::create_directories(home.path() / "elsewhere/p1");

    auto folders = c.macos ? macos_thunderbird_folders(home.path()) : linux_thunderbird_folders(home.path());
    auto found = detect_thunderbird_profile(home.path(), folders);
    if (c.error) {
      // The value is read only when the assertion fails, which is exactly when there is one. A
      // failed ASSERT also leaves the test, so the remaining rows do not run.
      ASSERT_FALSE(found.ok()) << *found;
      EXPECT_EQ(found.error_text(), c.error);
      // `profile` is null in these rows, so the code below must not be reached.
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error_text();
    const std::string p = c.profile;
    // `@/elsewhere/p1` drops its first character and is appended to the home; any other value is
    // taken below the Thunderbird folder.
    const fs::path profile = p[0] == '@' ? fs::path(home.path().string() + p.substr(1)) : tb / p;
    // No row creates the Mail folder, so the answered path is derived from the profile and need
    // not exist.
    EXPECT_EQ(*found, (profile / "Mail" / "Local Folders").string());
  }
}

TEST(Thunderbird, SymbolicLinksAreNotProfileFolders) {
  test::TempDir home;
  const fs::path tb = home.path() / ".thunderbird";
  fs::create_directories(home.path() / "target");
  fs::create_directories(tb);
  // An empty profiles.ini sends detection to the folder names, where `linked.default` would match
  // if links were followed.
  std::ofstream(tb / "profiles.ini") << "";
  fs::create_directory_symlink(home.path() / "target", tb / "linked.default");
  auto found = detect_thunderbird_profile(home.path(), linux_thunderbird_folders(home.path()));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error_text(), "Could not detect an active Thunderbird profile path.");
}

// The folder list is empty as well, so the expected text shows that a missing home is reported
// before a missing Thunderbird folder.
TEST(Thunderbird, NoHome) {
  auto found = detect_thunderbird_profile(std::nullopt, {});
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error_text(), "Could not find home directory");
}

// The command's answers: the profile under the platform's home, and the
// error text of a profiles.ini that cannot be read (here a directory).
TEST(Thunderbird, CommandAnswers) {
  test::TempDir home;
  HeadlessPlatform platform;
  platform.set_dir(DirKind::Home, home.path());
  AppState state;
  register_shared_state(state);
  TaskRuntime runtime;
  Dispatcher dispatcher(platform, state, runtime);
  // Turns the callback into a blocking call: the future waits until the answer is set, whichever
  // thread sets it. The promise is a local held by reference, so returning earlier would leave the
  // callback with a dead object.
  auto ask = [&] {
    std::promise<std::string> answer;
    dispatcher.dispatch_text("detect_thunderbird_path", "{}", "main", [&answer](Result<ojson> r) {
      answer.set_value(r.ok() ? json_text(r.value()) : "err " + r.error_text());
    });
    return answer.get_future().get();
  };

  fs::create_directories(home.path() / ".thunderbird/k2x.default-release");
  std::ofstream(home.path() / ".thunderbird/profiles.ini") << "[Install1]\nDefault=k2x.default-release\n";
  EXPECT_EQ(ask(), json_text(ojson((home.path() / ".thunderbird/k2x.default-release/Mail/Local Folders").string())));

  fs::remove(home.path() / ".thunderbird/profiles.ini");
  // A directory in the file's place makes reading fail for every user. Removing read permission
  // would not do that when the tests run as root.
  fs::create_directory(home.path() / ".thunderbird/profiles.ini");
  EXPECT_EQ(ask(), "err Could not read profiles.ini: Is a directory");
  // Waits for the command's tasks to end before the platform, state and dispatcher they were given
  // go out of scope.
  runtime.wait_idle();
}

}  // namespace
}  // namespace vo
