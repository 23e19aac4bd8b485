/*
 * Keeps the one process-wide sink and passes events to it; without a sink, enabled() is false and
 * write() does nothing.
 */
#include "core/log.h"

namespace tuq::log {
namespace {
std::shared_ptr<Sink>& installed_sink() {
  // Built on first use, so it exists whichever function is called first.
  static std::shared_ptr<Sink> sink;
  return sink;
}
}  // namespace

void install(std::shared_ptr<Sink> sink) { installed_sink() = std::move(sink); }

bool enabled(Level level, std::string_view target) {
  const auto& sink = installed_sink();
  return sink && sink->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (const auto& sink = installed_sink()) sink->write(level, target, message);
}

}  // namespace tuq::log
