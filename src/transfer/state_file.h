// Safe rewriting of the application's JSON state files
// (migration_history.json, schedules.json). Several tasks of the process
// read, change and rewrite the same file: an interactive job beside
// scheduled runs. Each file gets one process-wide lock around the whole
// read-change-write, and every write goes to a temporary file that is
// flushed to disk and renamed over the old one, so a crash or a full disk
// leaves either the old or the new content, never a torn file.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "common/result.h"

namespace vo {

// The lock for one file path. Hold it across read, change and write.
// Paths are compared after making them absolute and normal.
std::unique_lock<std::mutex> lock_state_file(const std::filesystem::path& file);

// Writes `bytes` to a temporary file beside `file`, syncs it and renames it
// into place. On failure `file` is unchanged; the error reads
// "{file}: {system text}".
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// The same for content made piece by piece: `produce` hands each piece to
// the sink it is given, which writes it at once (false: the write failed,
// stop). So a large file never exists whole in memory.
using ByteSink = std::function<bool(std::string_view)>;
Result<void> replace_file_atomically(const std::filesystem::path& file,
                                     const std::function<void(const ByteSink&)>& produce);

// Moves a file that could not be read out of the way before it is
// rewritten, as "{name}.unreadable-{YYYYMMDDTHHMMSSZ}" (with a counter when
// that name is taken), so that a history the program cannot parse is kept
// for the user instead of being replaced by a smaller one. Answers the new
// path.
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& file);

}  // namespace vo
