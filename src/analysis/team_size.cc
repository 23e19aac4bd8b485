/*
 * Caps the OpenMP team size for later parallel regions at a multiple of the CPUs in the process's
 * affinity mask.
 */
#include "analysis/team_size.h"

#include <sched.h>

#include <algorithm>

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace tuq {

std::optional<TeamCap> cap_team_size() {
#if defined(_OPENMP)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  // A failed affinity query counts as one CPU, so the limit stays at kMaxThreadsPerCpu rather than
  // dropping to 0.
  const auto available = static_cast<std::size_t>(std::max(cpus, 1));
  const auto asked = static_cast<std::size_t>(omp_get_max_threads());
  const std::size_t limit = available * kMaxThreadsPerCpu;
  if (asked <= limit) return std::nullopt;
  omp_set_num_threads(static_cast<int>(limit));
  return TeamCap{asked, limit, available};
#else
  return std::nullopt;
#endif
}

}  // namespace tuq
