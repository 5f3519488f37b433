/*
 * Resolves a directory kind to a path from environment variables, the running executable and fixed
 * names, without creating the folder or checking that it exists. standard_dir is the entry for a
 * kind and draws on the other functions. An empty optional means that no base path was found.
 */
#include "app/dirs.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace vo {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home() { return absolute_env_path("HOME"); }

#ifndef __APPLE__
// XDG user directory ("DOWNLOAD", "DESKTOP"): the environment, then
// user-dirs.dirs, then the usual name under the home.
std::optional<fs::path> xdg_user_dir(const std::string& key, const char* fallback) {
  if (auto p = absolute_env_path(("XDG_" + key + "_DIR").c_str())) return p;
  auto h = home();
  if (!h) return std::nullopt;
  fs::path config = absolute_env_path("XDG_CONFIG_HOME").value_or(*h / ".config");
  // A missing file needs no check of its own: the stream fails, the loop body never runs and the
  // fallback name is used.
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = "XDG_" + key + "_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // 5 is the length of "$HOME": with the home /home/ann, "$HOME/Files" becomes /home/ann/Files.
    // No other variable is expanded, so a value starting with one fails the absolute test below
    // and the search goes on.
    if (value.rfind("$HOME", 0) == 0) value = h->string() + value.substr(5);
    fs::path p(value);
    if (p.is_absolute()) return p;
  }
  return *h / fallback;
}
#endif

}  // namespace

std::optional<fs::path> executable_path() {
#ifdef __APPLE__
  char buf[4096];
  uint32_t size = sizeof(buf);
  // A nonzero result means that the path does not fit into the buffer.
  if (_NSGetExecutablePath(buf, &size) != 0) return std::nullopt;
  std::error_code ec;
  auto p = fs::canonical(buf, ec);
  if (ec) return std::nullopt;
  return p;
#else
  std::error_code ec;
  // On Linux this link leads to the running binary, however the program was started.
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
#endif
}

std::optional<fs::path> absolute_env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> executable_dir() {
  auto p = executable_path();
  if (!p) return std::nullopt;
  return p->parent_path();
}

std::optional<fs::path> standard_dir(DirKind kind) {
  switch (kind) {
    case DirKind::Home: return home();
#ifdef __APPLE__
    case DirKind::AppConfig: {
      auto h = home();
      if (!h) return std::nullopt;
      return *h / "Library" / "Application Support" / kAppIdentifier;
    }
    case DirKind::AppLog: {
      auto h = home();
      if (!h) return std::nullopt;
      return *h / "Library" / "Logs" / kAppIdentifier;
    }
    case DirKind::Download: {
      auto h = home();
      if (!h) return std::nullopt;
      return *h / "Downloads";
    }
    case DirKind::Desktop: {
      auto h = home();
      if (!h) return std::nullopt;
      return *h / "Desktop";
    }
#else
    case DirKind::AppConfig: {
      // The XDG base is shared by many applications, so the identifier is appended to it just as
      // to the default under the home.
      if (auto p = absolute_env_path("XDG_CONFIG_HOME")) return *p / kAppIdentifier;
      auto h = home();
      if (!h) return std::nullopt;
      return *h / ".config" / kAppIdentifier;
    }
    case DirKind::AppLog: {
      if (auto p = absolute_env_path("XDG_STATE_HOME")) return *p / kAppIdentifier;
      auto h = home();
      if (!h) return std::nullopt;
      return *h / ".local" / "state" / kAppIdentifier;
    }
    case DirKind::Download: return xdg_user_dir("DOWNLOAD", "Downloads");
    case DirKind::Desktop: return xdg_user_dir("DESKTOP", "Desktop");
#endif
    case DirKind::Resource: {
      // The variable names the resource folder itself, so nothing is appended; the default is
      // "resources" beside the executable.
      if (auto p = absolute_env_path("VANTOREL_RESOURCE_DIR")) return p;
      auto exe = executable_dir();
      if (!exe) return std::nullopt;
      return *exe / "resources";
    }
  }
  return std::nullopt;
}

}  // namespace vo
