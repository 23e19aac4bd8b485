#pragma once
// The distance kernels are built once per vector width and the widest the machine runs is
// picked at load time. Their sums keep a fixed lane order, so every clone gives the same bits.
// clang rejects target_clones on templates (and its sanitizer builds gain nothing from the
// wide clones), so there the kernels are built once for the baseline.
#if defined(__clang__)
#define TUQ_VECTOR_CLONES
#else
#define TUQ_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
