// The group of one process of a build without MPI.

#include "core/process_group.h"

namespace tuq::group {

// There is no group to join, so the command line is left untouched.
Membership::Membership(int&, char**&) {}
Membership::~Membership() = default;

int rank() { return 0; }
int size() { return 1; }

// The single piece is a copy, and nothing is logged because nothing is sent.
std::vector<std::string> gather_each(std::string_view local, std::string_view) {
  return {std::string(local)};
}

std::string broadcast(std::string bytes, int, std::string_view) { return bytes; }

void to_lead(std::string local, const std::function<void(std::string_view)>& take,
             std::string_view) {
  take(local);
}

// The only member is both first and last: it starts from empty bytes and its result is returned
// directly.
std::string pass_along(const std::function<std::string(std::string)>& step, std::string_view) {
  return step(std::string());
}

void abort_all(int) {}

}  // namespace tuq::group
