#pragma once
// Captures the events the library emits, as "LEVEL message" lines, for the life of the object.

#include <memory>
#include <string>
#include <vector>

#include "lib/building_record.h"
#include "lib/log.h"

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

// A building with the given values (NaN for missing) and no month values.
inline BuildingRecord building(std::string id, std::vector<double> values) {
  BuildingRecord b;
  b.building_id = std::move(id);
  b.values = std::move(values);
  return b;
}

}  // namespace tuq::testing
