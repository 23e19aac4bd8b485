#include "analysis/idle_threads.h"

#include <cstdlib>

#if defined(_OPENMP)
// LLVM's runtime, which the program links for this call: GCC's reads its wait policy only from
// the environment, once, when it is loaded, which a running program cannot change.
extern "C" void kmp_set_blocktime(int milliseconds);
#endif

namespace tuq {

void let_idle_threads_sleep() {
#if defined(_OPENMP)
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("KMP_BLOCKTIME") != nullptr) return;
  kmp_set_blocktime(0);
#endif
}

}  // namespace tuq
