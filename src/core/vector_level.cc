/*
 * Detects the CPU's widest vector level once and keeps the level in use in a process-wide atomic,
 * which starts at the widest and can be lowered, or raised again up to that limit.
 */
#include "core/vector_level.h"

#include <algorithm>
#include <atomic>

namespace tuq {
namespace {

VectorLevel detect() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return VectorLevel::kAvx512;
  if (__builtin_cpu_supports("avx2")) return VectorLevel::kAvx2;
#endif
  return VectorLevel::kBaseline;
}

std::atomic<VectorLevel>& current() {
  static std::atomic<VectorLevel> level{widest_vector_level()};
  return level;
}

}  // namespace

VectorLevel widest_vector_level() {
  static const VectorLevel widest = detect();
  return widest;
}

VectorLevel vector_level() { return current().load(std::memory_order_relaxed); }

VectorLevel use_vector_level(VectorLevel level) {
  // The clamp relies on the enumerators running from narrowest to widest.
  const VectorLevel used = std::min(level, widest_vector_level());
  current().store(used, std::memory_order_relaxed);
  return used;
}

}  // namespace tuq
