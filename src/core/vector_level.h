#pragma once
// Which hand-written vector path the distance kernels and the CSV scanners take. Each path is
// written for its width (AVX2 lacks AVX-512's masks, 8-wide compares and permutes, so a narrowed
// wide path is slow); every path adds in the same order and gives the same bits (and the same
// fields and numbers), so the choice is speed only.

namespace tuq {

enum class VectorLevel { kBaseline, kAvx2, kAvx512 };

// The widest level this machine runs.
VectorLevel widest_vector_level();

// The level the kernels use: the widest, unless lowered by use_vector_level.
VectorLevel vector_level();

// Makes the kernels use `level`, or the widest the machine runs if that is lower; returns the
// level now in use. For tests and benchmarks that compare the paths; not thread-safe against
// running kernels.
VectorLevel use_vector_level(VectorLevel level);

}  // namespace tuq
