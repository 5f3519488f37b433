// The application log: every line goes to standard output and to
// "{product name}.log" in the application's log directory, at level Info
// and above. Each part of the system logs under a target of its own (a
// named logger sharing the same outputs); the targets of the windowing
// library and of the web view are held at Error.
//
// Call configure_app_log once, early in the process, before any thread
// logs. The returned loggers are safe to use from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "common/result.h"

namespace vo {

// Targets of the windowing library and the web view: only their errors are
// written.
inline constexpr const char* kQtLogTarget = "qt";
inline constexpr const char* kWebEngineLogTarget = "webengine";
// The page's own lines.
inline constexpr const char* kPageLogTarget = "webview";

// Installs the outputs and makes the "vantorel" logger the default.
// `log_dir` nullopt (unresolvable) or not creatable: standard output only;
// the error says why the file is missing and the log itself still works.
// Returns the path of the log file.
Result<std::filesystem::path> configure_app_log(const std::optional<std::filesystem::path>& log_dir,
                                                const std::string& product_name);

// The logger of one target, sharing the configured outputs. Targets of the
// windowing library and of the web view get level Error.
std::shared_ptr<spdlog::logger> log_target(const std::string& name);

// The longest page line written; a longer one is cut and says so.
inline constexpr std::size_t kPageLogLineMax = 8192;

// One line of the page's log: level 1..5 (trace, debug, info, warn, error),
// the message, and the calling place in the page when known. An unknown
// level is refused. CR and LF are written as \r and \n, so a page line
// stays one line of the log; a line over kPageLogLineMax bytes is cut and
// ends with " [cut: {N} bytes in all]".
Result<void> write_page_log(int level, const std::string& message, const std::string& location);

// Writes everything buffered to the outputs (before the process ends
// without unwinding).
void flush_app_log();

}  // namespace vo
