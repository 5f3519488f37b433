// The log lines of the test's own process while a LogCapture lives: a sink
// added to the default logger and to the "imap_service" one, removed again
// by the destructor. text() may be read while other threads still log.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace vo::test {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    for (auto logger : {spdlog::default_logger(), spdlog::get("imap_service")})
      if (logger) logger->sinks().push_back(sink_);
  }
  ~LogCapture() {
    for (auto logger : {spdlog::default_logger(), spdlog::get("imap_service")})
      if (logger) std::erase(logger->sinks(), sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return sink_->text(); }

  // How many captured lines hold `part`.
  std::size_t lines_with(const std::string& part) const {
    const std::string all = text();
    std::size_t n = 0;
    for (auto p = all.find(part); p != std::string::npos; p = all.find(part, p + part.size())) ++n;
    return n;
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::string text() {
      std::lock_guard lock(mutex_);
      return text_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t line;
      formatter_->format(msg, line);
      text_.append(line.data(), line.size());
    }
    void flush_() override {}

   private:
    std::string text_;
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace vo::test
