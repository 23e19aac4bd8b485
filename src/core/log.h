#pragma once
// Process-wide logging facility. The library emits events (level, target, message); the
// front end installs the sink that filters and writes them. Without a sink nothing is logged.

#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace tuq::log {

enum class Level { Trace, Debug, Info, Warn, Error };

inline constexpr std::string_view kApiTarget = "tuq_api";
inline constexpr std::string_view kCliTarget = "tuq_cli";

class Sink {
 public:
  virtual ~Sink() = default;
  // Whether an event of this level and target would be written; checked before formatting.
  virtual bool enabled(Level level, std::string_view target) const = 0;
  // Writes one admitted event. Must not throw.
  virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// Replaces the process-wide sink (nullptr removes it). Not thread-safe against emitters;
// call before any event is emitted.
void install(std::shared_ptr<Sink> sink);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Formats and writes the event only if the sink admits it.
template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format,
          Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Info, kApiTarget, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Warn, kApiTarget, format, std::forward<Args>(args)...);
}
template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Error, kApiTarget, format, std::forward<Args>(args)...);
}

}  // namespace tuq::log
