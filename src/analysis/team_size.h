#pragma once
// The number of threads a parallel region may start, kept within what the machine can use.
//
// The OpenMP runtime starts a team with a stack allocation for every thread, so a team size
// of 100,000 (OMP_NUM_THREADS) overflows the stack before any work starts; and more threads
// than a few per CPU the process may run on gain nothing, whatever the work. The results are
// the same for every thread count.

#include <cstddef>
#include <optional>

namespace tuq {

inline constexpr std::size_t kMaxThreadsPerCpu = 4;

struct TeamCap {
  std::size_t asked;  // the team size the environment asked for
  std::size_t used;   // the size regions now get
  std::size_t cpus;   // CPUs this process may run on
};

// Lowers the team size to kMaxThreadsPerCpu per CPU when more was asked for, and says so;
// none when the team size was within that.
std::optional<TeamCap> cap_team_size();

}  // namespace tuq
