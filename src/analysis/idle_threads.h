#pragma once
// What the OpenMP threads do between parallel regions.
//
// A thread that waits for work spins by default (LLVM's runtime: for 200 ms), holding a core that
// another process may need, and a run of a few hundred rows is thousands of regions: with one
// busy neighbour two copies took seconds instead of hundredths. Sleeping at once costs a
// wake-up of a few microseconds per region.

namespace tuq {

// Makes waiting threads sleep at once, unless the environment chose a wait policy
// (OMP_WAIT_POLICY or KMP_BLOCKTIME). Call before the first parallel region.
void let_idle_threads_sleep();

}  // namespace tuq
