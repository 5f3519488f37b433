// The application's directories as the desktop defines them. On Linux:
// configuration under $XDG_CONFIG_HOME, the log under $XDG_STATE_HOME, the
// Downloads and Desktop folders from the XDG user directories; on macOS the
// Application Support, Logs, Downloads and Desktop folders of the home.
#pragma once

#include <filesystem>
#include <optional>

#include "app/platform.h"

namespace vo {

inline constexpr const char* kAppIdentifier = "com.vantorel.orrivel";
inline constexpr const char* kProductName = "Vantorel-Orrivel";

std::optional<std::filesystem::path> standard_dir(DirKind kind);

// The path in environment variable `name`: nullopt when it is unset, empty
// or not absolute (a relative XDG path is to be ignored).
std::optional<std::filesystem::path> absolute_env_path(const char* name);

// The directory of the running executable.
std::optional<std::filesystem::path> executable_dir();
// The running executable itself.
std::optional<std::filesystem::path> executable_path();

}  // namespace vo
