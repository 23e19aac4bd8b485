#pragma once
// Captures the events the library emits, as "LEVEL message" lines, for the life of the object.

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"

namespace tuq::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { log::install(sink_); }
  ~LogCapture() { log::install(nullptr); }
  const std::vector<std::string>& lines() const { return sink_->lines; }
  // Number of lines that start with `prefix`.
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& line : sink_->lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  void clear() { sink_->lines.clear(); }

 private:
  struct Sink : log::Sink {
    std::vector<std::string> lines;
    bool enabled(log::Level, std::string_view) const override { return true; }
    void write(log::Level level, std::string_view, std::string_view message) override {
      static constexpr const char* kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
      lines.push_back(std::string(kNames[static_cast<int>(level)]) + " " + std::string(message));
    }
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace tuq::testing
