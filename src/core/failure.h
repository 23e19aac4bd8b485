#pragma once
// The error value of the whole program: a message and a chain of causes, outermost first.

#include <expected>
#include <string>
#include <vector>

namespace tuq {

class Failure {
 public:
  explicit Failure(std::string message);
  // Wraps `cause` with a context message; the context becomes the outermost message.
  Failure(std::string message, Failure cause);
  // A failure whose cause is the operating system's text for `error_number`.
  static Failure from_errno(std::string message, int error_number);
  // The operating system's text for `error_number`, as a failure of its own.
  static Failure os_error(int error_number);

  const std::string& message() const { return chain_.front(); }
  // Messages of the causes, outermost first (empty when there is none).
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
  // The whole chain, this failure's message first.
  const std::vector<std::string>& chain() const { return chain_; }

 private:
  std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Failure>;
using Status = std::expected<void, Failure>;

// Shorthand for returning a failure from a function that returns Result or Status.
inline std::unexpected<Failure> fail(std::string message) {
  return std::unexpected(Failure(std::move(message)));
}
inline std::unexpected<Failure> fail(std::string message, Failure cause) {
  return std::unexpected(Failure(std::move(message), std::move(cause)));
}

}  // namespace tuq
