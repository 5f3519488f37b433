/*
 * Finds the local mail folder of the default Thunderbird profile. detect_thunderbird_profile picks
 * the first folder that has a profiles.ini and gives its text to find_default_profile, which runs
 * three passes from the explicit to the loose and stops at the first hit. Paths named in the file
 * count only if they exist on disk, so a stale entry leads on to the next candidate.
 */
#include "app/thunderbird.h"

#include <cstring>
#include <sstream>
#include <system_error>

#include "app/whole_file.h"
#include "common/json_text.h"

namespace vo {
namespace fs = std::filesystem;

namespace {

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// The search goes on from the cut, so text joined by a removal is not matched again: taking
// "Path=" out of "PatPath=h=x" leaves "Path=x". An empty `what` would loop forever.
std::string remove_all(std::string s, std::string_view what) {
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos)) s.erase(pos, what.size());
  return s;
}

// With the error_code, a path that cannot be examined counts as missing instead of throwing.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A carriage return before the newline stays in the line; the callers trim it off.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Pass 1: "Default=" lines in any section (the install sections name the
// profile this way).
std::optional<fs::path> by_default_lines(const ThunderbirdFolder& folder, const std::string& ini) {
  for (const auto& raw : lines_of(ini)) {
    const std::string line = trim(raw);
    fs::path candidate;
    if (line.starts_with("Default=Profiles/"))
      candidate = folder.root / "Profiles" / remove_all(line, "Default=Profiles/");
    else if (line.starts_with("Default="))
      candidate = folder.root / remove_all(line, "Default=");
    else
      continue;
    // The flag "Default=1" of a profile section gets here too, as root/1. Unless such a path
    // exists, the search moves on.
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

// Pass 2: the "Path=" of a section flagged "Default=1".
std::optional<fs::path> by_default_section(const ThunderbirdFolder& folder, const std::string& ini) {
  std::size_t start = 0;
  // Cuts the text at each '[': "[A]x[B]y" gives an empty chunk, "A]x" and "B]y". A bracket at the
  // very end makes start equal to the size, which substr still accepts.
  while (start <= ini.size()) {
    auto bracket = ini.find('[', start);
    const std::string chunk = ini.substr(start, bracket == std::string::npos ? std::string::npos : bracket - start);
    if (chunk.find("Default=1") != std::string::npos) {
      // Without "IsRelative=0" the path is taken as relative to the root.
      const bool absolute = chunk.find("IsRelative=0") != std::string::npos;
      for (const auto& raw : lines_of(chunk)) {
        const std::string line = trim(raw);
        if (!line.starts_with("Path=")) continue;
        const std::string rest = remove_all(line, "Path=");
        fs::path candidate = absolute ? fs::path(rest) : folder.root / rest;
        if (path_exists(candidate)) return candidate;
      }
    }
    if (bracket == std::string::npos) break;
    start = bracket + 1;
  }
  return std::nullopt;
}

// Pass 3: a profile folder named like a default profile.
std::optional<fs::path> by_folder_name(const ThunderbirdFolder& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder.profiles, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code type_ec;
    // Judges the entry itself, so a symbolic link to a directory is skipped.
    auto status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_directory(status)) continue;
    // The first match wins, and directory order is unspecified, so with several such folders the
    // choice is not fixed.
    if (valid_utf8(it->path().filename().string()).find("default") != std::string::npos) return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::vector<ThunderbirdFolder> macos_thunderbird_folders(const fs::path& home) {
  fs::path root = home / "Library/Thunderbird";
  return {{root, root / "Profiles"}};
}

std::vector<ThunderbirdFolder> linux_thunderbird_folders(const fs::path& home) {
  std::vector<ThunderbirdFolder> out;
  // The order is the priority, since detection stops at the first folder with a profiles.ini.
  for (const char* rel : {".thunderbird", "snap/thunderbird/common/.thunderbird",
                          ".var/app/org.mozilla.Thunderbird/.thunderbird"}) {
    fs::path root = home / rel;
    // Here the profiles lie beside profiles.ini, so both members are the same path.
    out.push_back({root, root});
  }
  return out;
}

std::vector<ThunderbirdFolder> thunderbird_folders(const fs::path& home) {
#ifdef __APPLE__
  return macos_thunderbird_folders(home);
#else
  return linux_thunderbird_folders(home);
#endif
}

std::optional<fs::path> find_default_profile(const ThunderbirdFolder& folder, const std::string& profiles_ini) {
  if (auto p = by_default_lines(folder, profiles_ini)) return p;
  if (auto p = by_default_section(folder, profiles_ini)) return p;
  return by_folder_name(folder);
}

Result<std::string> detect_thunderbird_profile(const std::optional<fs::path>& home,
                                               const std::vector<ThunderbirdFolder>& folders) {
  if (!home) return Error("Could not find home directory");
  const ThunderbirdFolder* found = nullptr;
  bool any_folder = false;
  for (const auto& f : folders) {
    if (!path_exists(f.root)) continue;  // also when its metadata cannot be read
    // Only selects the error text below; a folder without profiles.ini does not stop the search.
    any_folder = true;
    if (path_exists(f.root / "profiles.ini")) {
      found = &f;
      break;
    }
  }
  if (!any_folder) return Error("Thunderbird folder not found. Is Thunderbird installed?");
  if (found == nullptr) return Error("Thunderbird profiles.ini not found.");

  WholeFile file = read_whole_file(found->root / "profiles.ini");
  if (file.error != 0) return Error(std::string("Could not read profiles.ini: ") + std::strerror(file.error));
  const std::string& ini = file.bytes;
  if (valid_utf8(ini) != ini) return Error("Could not read profiles.ini: stream did not contain valid UTF-8");

  auto profile = find_default_profile(*found, ini);
  if (!profile) return Error("Could not detect an active Thunderbird profile path.");
  // Only the profile was checked to exist; the mail folder below it may be missing.
  return valid_utf8((*profile / "Mail" / "Local Folders").string());
}

}  // namespace vo
