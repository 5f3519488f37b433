#include "app/app_log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace vo {
namespace {

std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;

bool is_library_target(const std::string& name) { return name == kQtLogTarget || name == kWebEngineLogTarget; }

// One page line as it goes into the log: CR and LF written as \r and \n, so
// the page can never start a line of its own that looks like the host's,
// and at most kPageLogLineMax bytes (cut at a character boundary).
std::string page_line(const std::string& message, const std::string& location) {
  const std::string raw = location.empty() ? message : "[" + location + "] " + message;
  std::string out;
  out.reserve(std::min(raw.size(), kPageLogLineMax) + 16);
  std::size_t i = 0;
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    const std::size_t width = (c == '\r' || c == '\n') ? 2 : 1;
    if (out.size() + width > kPageLogLineMax) break;
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  if (i == raw.size()) return out;
  // Never end inside a UTF-8 sequence: drop a last sequence that lost bytes.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(out[k]); };
  std::size_t lead = out.size();
  while (lead > 0 && out.size() - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
  if (lead > 0 && byte(lead - 1) >= 0xC0) {
    --lead;
    const std::size_t len = byte(lead) >= 0xF0 ? 4 : byte(lead) >= 0xE0 ? 3 : 2;
    if (out.size() - lead < len) out.resize(lead);
  }
  out += " [cut: " + std::to_string(raw.size()) + " bytes in all]";
  return out;
}

}  // namespace

Result<std::filesystem::path> configure_app_log(const std::optional<std::filesystem::path>& log_dir,
                                                const std::string& product_name) {
  std::lock_guard lock(g_mutex);
  // Targets made before (by a previous configuration) would keep the old
  // outputs; they are made afresh on their next use.
  spdlog::drop_all();
  g_sinks.clear();
  g_sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  std::optional<Error> file_error;
  std::filesystem::path file;
  if (!log_dir) {
    file_error = Error("the log directory cannot be resolved");
  } else {
    file = *log_dir / (product_name + ".log");
    std::error_code ec;
    std::filesystem::create_directories(*log_dir, ec);
    try {
      // Close-on-exec: programs the app starts (the opener, the converter)
      // must not inherit the log, writable.
      // The log names the accounts: only the user may read it. It is made
      // so before it is opened, and a file an older version left readable
      // for all is narrowed.
      spdlog::file_event_handlers handlers;
      handlers.before_open = [](const spdlog::filename_t& name) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
      };
      handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) {
        ::fcntl(::fileno(stream), F_SETFD, FD_CLOEXEC);
        ::fchmod(::fileno(stream), 0600);
      };
      g_sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false, handlers));
    } catch (const spdlog::spdlog_ex& e) {
      file_error = Error(e.what());
    }
  }
  for (auto& sink : g_sinks) sink->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%n] %v");
  auto main_logger = std::make_shared<spdlog::logger>("vantorel", g_sinks.begin(), g_sinks.end());
  main_logger->set_level(spdlog::level::info);
  main_logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(main_logger);
  if (file_error) return *file_error;
  return file;
}

std::shared_ptr<spdlog::logger> log_target(const std::string& name) {
  std::lock_guard lock(g_mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, g_sinks.begin(), g_sinks.end());
  logger->set_level(is_library_target(name) ? spdlog::level::err : spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

Result<void> write_page_log(int level, const std::string& message, const std::string& location) {
  static constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::trace, spdlog::level::debug,
                                                           spdlog::level::info, spdlog::level::warn,
                                                           spdlog::level::err};
  if (level < 1 || level > 5) return Error("invalid log level " + std::to_string(level) + ", expected 1 to 5");
  log_target(kPageLogTarget)->log(kLevels[level - 1], "{}", page_line(message, location));
  return success();
}

void flush_app_log() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
}

}  // namespace vo
