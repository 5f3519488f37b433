/*
 * Plays the desktop shell without real windows: a fixed set of labels says which windows exist,
 * and window, URL, program and exit requests are kept as note lines. Events go to a callback if
 * there is one. The mutex guards the notes, the directory overrides and the exit code, and is
 * released before a callback runs.
 */
#include "app/headless_platform.h"

#include "app/dirs.h"
#include "app/spawn.h"

namespace vo {

HeadlessPlatform::HeadlessPlatform(EventFn on_event, NoteFn on_note, std::set<std::string> windows)
    : on_event_(std::move(on_event)), on_note_(std::move(on_note)), windows_(std::move(windows)) {}

void HeadlessPlatform::note(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    notes_.push_back(line);
  }
  // With the lock already released, the callback may itself call notes() without a deadlock.
  if (on_note_) on_note_(line);
}

void HeadlessPlatform::emit(const std::string& event, const ojson& payload) {
  if (on_event_) on_event_(event, payload);
}

std::optional<std::filesystem::path> HeadlessPlatform::resolve_dir(DirKind kind) {
  {
    std::lock_guard lock(mutex_);
    // An override with an empty path makes the directory unresolvable instead of falling back to
    // the standard one.
    for (const auto& [k, p] : dir_overrides_)
      if (k == kind) return p.empty() ? std::nullopt : std::optional(p);
  }
  return standard_dir(kind);
}

void HeadlessPlatform::set_dir(DirKind kind, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  dir_overrides_.emplace_back(kind, std::move(path));
}

bool HeadlessPlatform::has_window(const std::string& label) { return windows_.count(label) != 0; }

Result<void> HeadlessPlatform::show_window(const std::string& label, bool focus) {
  if (!has_window(label)) return Error("window not found");
  note("window show " + label + (focus ? " focus" : ""));
  return success();
}

Result<void> HeadlessPlatform::hide_window(const std::string& label) {
  if (!has_window(label)) return Error("window not found");
  note("window hide " + label);
  return success();
}

Result<void> HeadlessPlatform::request_close(const std::string& label) {
  // The window-event handler refuses every close and hides the window.
  if (!has_window(label)) return Error("window not found");
  // Closing a known window leaves two notes, this one and then the one from hide_window.
  note("window close-refused " + label);
  return hide_window(label);
}

Result<void> HeadlessPlatform::open_url(const std::string& url) {
  note("open " + url);
  return success();
}

Result<void> HeadlessPlatform::start_program(const std::string& program, const std::vector<std::string>& args) {
  // Noted before the start, so the line is there even if starting fails. Unlike open_url, this
  // goes on to spawn the program.
  note("start " + program);
  return spawn_detached(program, args);
}

// Records the code and returns; the process is not ended here, so the caller goes on.
void HeadlessPlatform::exit_app(int code) {
  {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
  }
  note("exit " + std::to_string(code));
}

std::vector<std::string> HeadlessPlatform::notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

// Empty until exit_app has been called, then the code of the latest call.
std::optional<int> HeadlessPlatform::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace vo
