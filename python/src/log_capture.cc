/*
 * Collects the engine's messages of level Warn and above in a mutex-guarded list until they are
 * taken. capture_warnings must run first: before it there is no sink, and take_warnings returns an
 * empty list.
 */
#include "log_capture.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/log.h"

namespace tuq::python {
namespace {

class WarningSink final : public log::Sink {
 public:
  bool enabled(log::Level level, std::string_view /*target*/) const override {
    return level >= log::Level::Warn;
  }
  void write(log::Level /*level*/, std::string_view /*target*/, std::string_view message) override {
    const std::lock_guard lock(mutex_);
    kept_.emplace_back(message);
  }
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex_);
    // Swapping in an empty list under the lock means a message written concurrently lands in this
    // batch or the next.
    return std::exchange(kept_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> kept_;
};

std::shared_ptr<WarningSink>& sink() {
  static std::shared_ptr<WarningSink> installed;
  return installed;
}

}  // namespace

void capture_warnings() {
  sink() = std::make_shared<WarningSink>();
  log::install(sink());
}

std::vector<std::string> take_warnings() {
  return sink() ? sink()->take() : std::vector<std::string>{};
}

}  // namespace tuq::python
