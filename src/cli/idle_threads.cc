#include "cli/idle_threads.h"

#include <cstdlib>

// Only the program links this file: a shared object (the Python module) leaves its host's
// runtime as the host configured it.
namespace {

bool policy_set_here = false;

// Priority 101, the first a program may use: the runtime's own constructor has none and runs
// after every prioritised one.
[[gnu::constructor(101)]] void choose_passive_wait() {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  policy_set_here = ::setenv("OMP_WAIT_POLICY", "passive", 0) == 0;
}

}  // namespace

namespace tuq::cli {

void forget_own_wait_policy() {
  if (policy_set_here) ::unsetenv("OMP_WAIT_POLICY");
  policy_set_here = false;
}

}  // namespace tuq::cli
