#include "analysis/kmeans_bounds.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/vector_level.h"

namespace tuq {
namespace {

// Written without branches: which rows fail is unpredictable.
std::size_t unsettled_scalar(const std::uint32_t* label, const RowScratch* scratch,
                             const double* shift, const double* inside, std::size_t begin,
                             std::size_t end, std::uint32_t* unsettled) {
  std::size_t count = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const double upper = scratch[i].bound.upper, lower = scratch[i].bound.lower;
    unsettled[count] = static_cast<std::uint32_t>(i);
    count += !(upper + shift[label[i]] < lower) & !(upper < inside[label[i]]);
  }
  return count;
}

#if defined(__x86_64__)
// Rows that fail are few (a tenth or less after the first iterations), so the vector compare
// yields a mask whose set bits are walked one by one. Their fetch-ahead goes to the second-level
// cache, which keeps more misses in flight than the first (these scattered rows are waited on
// for latency, not bandwidth), and covers the second line of a row that straddles two.
[[gnu::always_inline]] inline std::size_t append_failed(unsigned failed, std::size_t first,
                                                        const double* rows, std::size_t dims,
                                                        std::uint32_t* unsettled) {
  std::size_t count = 0;
  while (failed != 0) {
    const std::size_t i = first + static_cast<std::size_t>(__builtin_ctz(failed));
    __builtin_prefetch(rows + i * dims, 0, 2);
    __builtin_prefetch(rows + i * dims + dims - 1, 0, 2);
    unsettled[count++] = static_cast<std::uint32_t>(i);
    failed &= failed - 1;
  }
  return count;
}

// Up to 8 per-centre values held in two registers, looked up by four labels with a permute
// (32-bit lanes in pairs, as AVX2 has no 64-bit variable permute across halves).
struct EightAvx2 {
  __m256 low, high;
};

[[gnu::target("avx2")]] inline EightAvx2 eight_avx2(const double* values, std::size_t k) {
  double table[8] = {};
  std::copy_n(values, std::min<std::size_t>(k, 8), table);
  return {_mm256_castpd_ps(_mm256_loadu_pd(table)), _mm256_castpd_ps(_mm256_loadu_pd(table + 4))};
}

// `pairs` holds lane pair (2l, 2l + 1) for each label l; the permute reads only the low three
// bits, so l >= 4 reads the high register, chosen by `high`.
[[gnu::target("avx2")]] inline __m256d look_up_avx2(const EightAvx2& values, __m256i pairs,
                                                    __m256d high) {
  return _mm256_blendv_pd(_mm256_castps_pd(_mm256_permutevar8x32_ps(values.low, pairs)),
                          _mm256_castps_pd(_mm256_permutevar8x32_ps(values.high, pairs)), high);
}

// Four rows a step; the per-centre values by permute up to 8 centres, beyond by a gather.
[[gnu::target("avx2")]] std::size_t unsettled_avx2(const std::uint32_t* label,
                                                   const RowScratch* scratch, const double* shift,
                                                   const double* inside, std::size_t k,
                                                   std::size_t begin, std::size_t end,
                                                   const double* rows, std::size_t dims,
                                                   std::uint32_t* unsettled) {
  const EightAvx2 shifts = eight_avx2(shift, k), insides = eight_avx2(inside, k);
  const __m256i one = _mm256_set1_epi64x(1), three = _mm256_set1_epi64x(3);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  // Four rows' (upper, lower) pairs, the uppers moved to the low half and the lowers to the high.
  const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  std::size_t count = 0, i = begin;
  for (; i + 4 <= end; i += 4) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(label + i));
    __m256d s, in;
    if (k <= 8) {
      const __m256i wide = _mm256_cvtepu32_epi64(l);
      const __m256i twice = _mm256_slli_epi64(wide, 1);
      const __m256i pairs =
          _mm256_or_si256(twice, _mm256_slli_epi64(_mm256_add_epi64(twice, one), 32));
      const __m256d high = _mm256_castsi256_pd(_mm256_cmpgt_epi64(wide, three));
      s = look_up_avx2(shifts, pairs, high);
      in = look_up_avx2(insides, pairs, high);
    } else {
      s = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), shift, l, all, 8);
      in = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), inside, l, all, 8);
    }
    const __m256 bounds = _mm256_permutevar8x32_ps(
        _mm256_loadu_ps(reinterpret_cast<const float*>(scratch + i)), apart);
    const __m256d upper = _mm256_cvtps_pd(_mm256_castps256_ps128(bounds));
    const __m256d lower = _mm256_cvtps_pd(_mm256_extractf128_ps(bounds, 1));
    const __m256d settled = _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(upper, s), lower, _CMP_LT_OQ),
                                         _mm256_cmp_pd(upper, in, _CMP_LT_OQ));
    const auto failed = static_cast<unsigned>(~_mm256_movemask_pd(settled)) & 0xFu;
    count += append_failed(failed, i, rows, dims, unsettled + count);
  }
  return count + unsettled_scalar(label, scratch, shift, inside, i, end, unsettled + count);
}

// Eight rows a step, the per-centre values looked up with one permute up to 8 centres, else a
// gather. (The masked forms, all lanes set, because g++ 12 warns about the unmasked ones'
// undefined source operand.)
[[gnu::target("avx512f")]] std::size_t unsettled_avx512(
    const std::uint32_t* label, const RowScratch* scratch, const double* shift,
    const double* inside, std::size_t k, std::size_t begin, std::size_t end, const double* rows,
    std::size_t dims, std::uint32_t* unsettled) {
  double shift_table[8] = {}, inside_table[8] = {};
  std::copy_n(shift, std::min<std::size_t>(k, 8), shift_table);
  std::copy_n(inside, std::min<std::size_t>(k, 8), inside_table);
  const __m512d shifts = _mm512_loadu_pd(shift_table), insides = _mm512_loadu_pd(inside_table);
  std::size_t count = 0, i = begin;
  for (; i + 8 <= end; i += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(label + i));
    __m512d s, in;
    if (k <= 8) {
      const __m512i index = _mm512_maskz_cvtepu32_epi64(0xFF, l);
      s = _mm512_mask_permutexvar_pd(shifts, 0xFF, index, shifts);
      in = _mm512_mask_permutexvar_pd(insides, 0xFF, index, insides);
    } else {
      s = _mm512_mask_i32gather_pd(shifts, 0xFF, l, shift, 8);
      in = _mm512_mask_i32gather_pd(insides, 0xFF, l, inside, 8);
    }
    // Eight rows' (upper, lower) pairs as 64-bit lanes: the upper is each lane's low half.
    const __m512i pairs = _mm512_loadu_si512(scratch + i);
    const __m512d upper =
        _mm512_maskz_cvtps_pd(0xFF, _mm256_castsi256_ps(_mm512_maskz_cvtepi64_epi32(0xFF, pairs)));
    const __m512d lower =
        _mm512_maskz_cvtps_pd(0xFF, _mm256_castsi256_ps(_mm512_maskz_cvtepi64_epi32(
                                        0xFF, _mm512_maskz_srli_epi64(0xFF, pairs, 32))));
    const __mmask8 settled = _mm512_cmp_pd_mask(_mm512_add_pd(upper, s), lower, _CMP_LT_OQ) |
                             _mm512_cmp_pd_mask(upper, in, _CMP_LT_OQ);
    const unsigned failed = ~static_cast<unsigned>(settled) & 0xFFu;
    count += append_failed(failed, i, rows, dims, unsettled + count);
  }
  return count + unsettled_scalar(label, scratch, shift, inside, i, end, unsettled + count);
}
#endif

}  // namespace

std::size_t find_unsettled(const std::uint32_t* label, const RowScratch* scratch,
                           const double* shift, const double* inside, std::size_t k,
                           std::size_t begin, std::size_t end, const double* rows, std::size_t dims,
                           std::uint32_t* unsettled) {
  switch (vector_level()) {
#if defined(__x86_64__)
    case VectorLevel::kAvx512:
      return unsettled_avx512(label, scratch, shift, inside, k, begin, end, rows, dims, unsettled);
    case VectorLevel::kAvx2:
      return unsettled_avx2(label, scratch, shift, inside, k, begin, end, rows, dims, unsettled);
#endif
    default:
      (void)k;
      (void)rows;
      (void)dims;
      return unsettled_scalar(label, scratch, shift, inside, begin, end, unsettled);
  }
}

}  // namespace tuq
