// Finding the "Local Folders" mail store of the user's default Thunderbird
// profile, for an export into Thunderbird. Only reads the file system.
//
// Thunderbird keeps profiles.ini in its folder under the home directory:
// ~/Library/Thunderbird on macOS, with the profiles in its "Profiles"
// subfolder; ~/.thunderbird on Linux (also inside the snap and flatpak
// sandboxes), with the profiles next to profiles.ini.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vo {

struct ThunderbirdFolder {
  std::filesystem::path root;      // holds profiles.ini
  std::filesystem::path profiles;  // where profile folders are listed
};

// The candidate folders of one layout under `home`, in the order tried.
std::vector<ThunderbirdFolder> macos_thunderbird_folders(const std::filesystem::path& home);
std::vector<ThunderbirdFolder> linux_thunderbird_folders(const std::filesystem::path& home);
// Those of the platform the program was built for.
std::vector<ThunderbirdFolder> thunderbird_folders(const std::filesystem::path& home);

// The default profile's "Mail/Local Folders" path as text (invalid UTF-8
// replaced). The first candidate folder that holds profiles.ini is read;
// errors, in the order they are tested:
//   "Could not find home directory"
//   "Thunderbird folder not found. Is Thunderbird installed?"
//   "Thunderbird profiles.ini not found."
//   "Could not read profiles.ini: {cause}"
//   "Could not detect an active Thunderbird profile path."
Result<std::string> detect_thunderbird_profile(const std::optional<std::filesystem::path>& home,
                                               const std::vector<ThunderbirdFolder>& folders);

// The three passes over one profiles.ini text: default lines, the section
// marked default, a profile folder whose name contains "default".
std::optional<std::filesystem::path> find_default_profile(const ThunderbirdFolder& folder,
                                                          const std::string& profiles_ini);

}  // namespace vo
