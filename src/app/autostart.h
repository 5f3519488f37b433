// Login autostart: the desktop starts the program at login with the one
// extra argument "--autostart". On Linux an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/{identifier}.desktop), on macOS a launch agent
// (~/Library/LaunchAgents/{identifier}.plist). The file is written whole at
// every start, so a removed or stale entry comes back pointing at the
// running program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vo {

inline constexpr const char* kAutostartArg = "--autostart";

struct AutostartEntry {
  std::string identifier;  // "com.vantorel.orrivel": the file's name
  std::string name;        // shown by the desktop's startup-application list
  std::filesystem::path program;
};

// The two file forms.
std::string xdg_autostart_entry(const AutostartEntry& entry);
std::string launch_agent_plist(const AutostartEntry& entry);

// Quotes one argument of a desktop entry's Exec key (the quoting and escape
// rules of desktop entry files).
std::string desktop_exec_arg(const std::string& arg);

// Where this platform's entry lives; nullopt when the home (or the XDG
// configuration directory) cannot be resolved.
std::optional<std::filesystem::path> autostart_file(const std::string& identifier);

// Writes this platform's entry (through a temporary file and a rename) and
// answers its path.
Result<std::filesystem::path> enable_autostart(const AutostartEntry& entry);

// True when one of the arguments, the program path included, is exactly
// "--autostart".
bool has_autostart_arg(const std::vector<std::string>& args);

}  // namespace vo
