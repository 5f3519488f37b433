// A Platform without windows, for the command runner and the tests: the
// directories of the desktop (dirs.h), window operations recorded and
// reported to a callback, events to a callback, programs really started.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/platform.h"

namespace vo {

class HeadlessPlatform : public Platform {
 public:
  using EventFn = std::function<void(const std::string& event, const ojson& payload)>;
  using NoteFn = std::function<void(const std::string& line)>;

  // `windows`: the labels that exist ("main" and "splash" by default).
  explicit HeadlessPlatform(EventFn on_event = {}, NoteFn on_note = {},
                            std::set<std::string> windows = {"main", "splash"});

  void emit(const std::string& event, const ojson& payload) override;
  std::optional<std::filesystem::path> resolve_dir(DirKind kind) override;
  bool has_window(const std::string& label) override;
  Result<void> show_window(const std::string& label, bool focus) override;
  Result<void> hide_window(const std::string& label) override;
  Result<void> request_close(const std::string& label) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> start_program(const std::string& program, const std::vector<std::string>& args) override;
  void exit_app(int code) override;
  bool has_tray() override { return false; }

  // Lines such as "window show main", "open https://...", "exit 0".
  std::vector<std::string> notes() const;
  std::optional<int> exit_requested() const;
  // Overrides one directory (an empty path makes it unresolvable).
  void set_dir(DirKind kind, std::filesystem::path path);

 private:
  void note(const std::string& line);

  EventFn on_event_;
  NoteFn on_note_;
  std::set<std::string> windows_;
  mutable std::mutex mutex_;
  std::vector<std::string> notes_;
  std::optional<int> exit_code_;
  std::vector<std::pair<DirKind, std::filesystem::path>> dir_overrides_;
};

}  // namespace vo
