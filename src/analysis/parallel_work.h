#pragma once
// When per-row work is worth a team of threads.
//
// Every parallel region ends at a barrier. While another process holds a core, the thread that
// waits there for a descheduled team mate can lose a scheduler time slice rather than
// microseconds, and a small run (a few hundred rows, whatever the cluster count) is thousands
// of such regions. Below kParallelMinTerms a region runs on the calling thread alone.
//
// The unit is one coordinate term of a distance: rows x centres x columns for a K-means pass,
// pairs x columns for the silhouette. Chosen by timing whole runs at 1 and 2 threads with every
// region parallel, on generated files of 1,000 to 100,000 rows with 6 and 50 clusters (5
// columns after PCA) on a busy 2-core machine: up to 250,000 terms a second thread gained
// nothing, at 600,000 about 10 %, from 3 million on close to 2x.
#include <cstddef>

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace tuq {

inline constexpr std::size_t kParallelMinTerms = std::size_t{1} << 20;

inline bool worth_threads(std::size_t terms) { return terms >= kParallelMinTerms; }

// The team size a parallel region gets, and the calling thread's place in it; without OpenMP the
// regions run on the calling thread alone.
inline std::size_t max_threads() {
#if defined(_OPENMP)
  return static_cast<std::size_t>(omp_get_max_threads());
#else
  return 1;
#endif
}

inline std::size_t thread_number() {
#if defined(_OPENMP)
  return static_cast<std::size_t>(omp_get_thread_num());
#else
  return 0;
#endif
}

}  // namespace tuq
