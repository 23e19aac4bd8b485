#pragma once
// What the OpenMP threads do between parallel regions.
//
// GCC's runtime lets a waiting thread spin before it sleeps, holding a core that another process
// may need, and a run of a few hundred rows is thousands of regions: beside one busy neighbour
// two copies took seconds instead of hundredths. The runtime reads its wait policy from the
// environment once, in its constructor. The program links the runtime statically (see
// CMakeLists.txt) and sets OMP_WAIT_POLICY=passive in a constructor of the first priority, which
// runs before the runtime's own (unless the user chose a policy: OMP_WAIT_POLICY or
// GOMP_SPINCOUNT). A shared runtime would be set up before any code of the program runs: even
// the pre-initialisation array runs too early, as the C library resets the environment when it
// starts and drops what was set there.

namespace tuq::cli {

// Takes the policy the program set for itself out of its environment again, so that nothing the
// run starts inherits it. Call at the start of main.
void forget_own_wait_policy();

}  // namespace tuq::cli
