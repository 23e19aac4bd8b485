#include "cli/idle_threads.h"

#include <cstdlib>

// Only the program links this file: a shared object (the Python module) may not have a
// pre-initialisation array, and leaves its host's runtime as the host configured it.
namespace {

bool policy_set_here = false;

void choose_passive_wait(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  policy_set_here = ::setenv("OMP_WAIT_POLICY", "passive", 0) == 0;
}

// LLVM's runtime, which can be told the same while running, aborts where /dev/shm cannot be
// written and leaves a file there for every run a signal ends; GCC's has neither fault.
[[gnu::used,
  gnu::section(".preinit_array")]] void (*const wait_policy_entry)(int, char**,
                                                                   char**) = choose_passive_wait;

}  // namespace

namespace tuq::cli {

void forget_own_wait_policy() {
  if (policy_set_here) ::unsetenv("OMP_WAIT_POLICY");
  policy_set_here = false;
}

}  // namespace tuq::cli
