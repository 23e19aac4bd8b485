/*
 * Builds chains of messages, outermost first, by putting each new message in front of its cause's
 * chain.
 */
#include "core/failure.h"

#include <cstring>

namespace tuq {

Failure::Failure(std::string message) { chain_.push_back(std::move(message)); }

Failure::Failure(std::string message, Failure cause) {
  chain_.reserve(cause.chain_.size() + 1);
  chain_.push_back(std::move(message));
  // The cause was taken by value, so its strings can be moved without touching the caller's
  // failure.
  for (auto& m : cause.chain_) chain_.push_back(std::move(m));
}

Failure Failure::os_error(int error_number) {
  return Failure(std::string(std::strerror(error_number)) + " (os error " +
                 std::to_string(error_number) + ")");
}

Failure Failure::from_errno(std::string message, int error_number) {
  return Failure(std::move(message), os_error(error_number));
}

}  // namespace tuq
