/*
 * Builds the login entry for the platform and puts it in place. enable_autostart finds the target
 * path, renders the text as a launch agent on macOS or a desktop entry elsewhere, writes it to a
 * temporary file beside the target and renames that over it. The entry passes kAutostartArg to the
 * program, and has_autostart_arg recognises it in an argument list.
 */
#include "app/autostart.h"

#include "app/dirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vo {
namespace fs = std::filesystem;

namespace {

// Works character by character on the input, so the "&" of an entity just written is not escaped
// again.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A desktop entry's string values escape "\" and control characters.
std::string entry_value(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string desktop_exec_arg(const std::string& arg) {
  // Inside double quotes, '"', '`', '$' and '\' take a backslash; "%" is a
  // field code and is doubled. The value's own escaping (entry_value) then
  // doubles every backslash once more.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Second escaping layer: a$b is "a\$b" after the loop and "a\\$b" in the file; a single
  // backslash ends up as four.
  return entry_value(quoted);
}

std::string xdg_autostart_entry(const AutostartEntry& entry) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + entry_value(entry.name) + "\n";
  // The extra argument stays outside the quotes so that it is passed separately: /opt/my app gives
  // Exec="/opt/my app" --autostart.
  text += "Exec=" + desktop_exec_arg(entry.program.string()) + " " + kAutostartArg + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::string launch_agent_plist(const AutostartEntry& entry) {
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text +=
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  text += "<plist version=\"1.0\">\n<dict>\n";
  text += "  <key>Label</key>\n  <string>" + xml_escape(entry.identifier) + "</string>\n";
  text += "  <key>ProgramArguments</key>\n  <array>\n";
  // Each array element is one argument, so a path with spaces needs no quoting, only XML escaping.
  text += "    <string>" + xml_escape(entry.program.string()) + "</string>\n";
  text += std::string("    <string>") + kAutostartArg + "</string>\n";
  text += "  </array>\n";
  text += "  <key>RunAtLoad</key>\n  <true/>\n";
  text += "</dict>\n</plist>\n";
  return text;
}

std::optional<fs::path> autostart_file(const std::string& identifier) {
#ifdef __APPLE__
  auto home = absolute_env_path("HOME");
  if (!home) return std::nullopt;
  return *home / "Library" / "LaunchAgents" / (identifier + ".plist");
#else
  // XDG_CONFIG_HOME wins when it resolves; otherwise .config under the home directory is used, and
  // without either there is no path.
  auto config = absolute_env_path("XDG_CONFIG_HOME");
  if (!config) {
    auto home = absolute_env_path("HOME");
    if (!home) return std::nullopt;
    config = *home / ".config";
  }
  return *config / "autostart" / (identifier + ".desktop");
#endif
}

Result<fs::path> enable_autostart(const AutostartEntry& entry) {
  auto file = autostart_file(entry.identifier);
  if (!file) return Error("the autostart folder cannot be resolved");
#ifdef __APPLE__
  const std::string text = launch_agent_plist(entry);
#else
  const std::string text = xdg_autostart_entry(entry);
#endif
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return Error("cannot create " + file->parent_path().string() + ": " + ec.message());
  fs::path tmp = *file;
  // The process id keeps two instances starting together from writing the same temporary file.
  // Staying in the target's folder keeps the rename within one directory.
  tmp += ".tmp" + std::to_string(::getpid());
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes the buffered text out now, so that a failed write shows in the check below.
    out.flush();
    if (!out) return Error("cannot write " + tmp.string() + ": " + std::strerror(errno));
  }
  // On POSIX systems this replaces an existing entry in one step, so a reader finds the old text
  // or the new, not a part.
  fs::rename(tmp, *file, ec);
  if (ec) {
    // Saved first because remove reuses ec and would overwrite the reason for the failure.
    const std::string why = ec.message();
    fs::remove(tmp, ec);
    return Error("cannot write " + file->string() + ": " + why);
  }
  return *file;
}

// Compares whole arguments, so "--autostart=1" does not count.
bool has_autostart_arg(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == kAutostartArg) return true;
  return false;
}

}  // namespace vo
