#include "cli/line_meter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tuq::cli {
namespace {

// Line feeds in [block, block + bytes). std::count widens every hit to 64 bits; counting in
// bytes and summing every 255 blocks of 16 is several times faster, and every byte read
// passes here.
std::uint64_t count_line_feeds(const char* block, std::size_t bytes) {
  std::uint64_t count = 0;
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (bytes >= 16) {
    const std::size_t blocks = std::min<std::size_t>(bytes / 16, 255);
    __m128i hits = _mm_setzero_si128();
    for (std::size_t i = 0; i < blocks; ++i, block += 16)
      hits = _mm_sub_epi8(
          hits,
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), line_feed));
    const __m128i sums = _mm_sad_epu8(hits, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    bytes -= blocks * 16;
  }
#endif
  return count + static_cast<std::uint64_t>(std::count(block, block + bytes, '\n'));
}

}  // namespace

std::optional<Failure> LineMeter::check(std::size_t bytes, std::uint64_t line) const {
  if (bytes <= kMaxLineBytes) return std::nullopt;
  return Failure(
      fmt::format("Line {} is longer than the limit of {} MiB", line, kMaxLineBytes >> 20));
}

std::optional<Failure> LineMeter::took(const char* block, std::size_t bytes) {
  const char* const end = block + bytes;
  const auto* first = static_cast<const char*>(std::memchr(block, '\n', bytes));
  if (!first) {
    line_bytes_ += bytes;
    return check(line_bytes_, lines_ + 1);
  }
  // The line the first line feed ends began in an earlier block.
  if (auto failure = check(line_bytes_ + static_cast<std::size_t>(first - block), lines_ + 1))
    return failure;
  if (bytes > kMaxLineBytes) {
    // A whole line may lie inside a block this large: each of its lines is measured.
    std::uint64_t line = lines_ + 2;
    for (const char* from = first + 1; from < end; ++line) {
      const auto* next =
          static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
      if (!next) break;
      if (auto failure = check(static_cast<std::size_t>(next - from), line)) return failure;
      from = next + 1;
    }
  }
  const auto* last = static_cast<const char*>(::memrchr(block, '\n', bytes));
  lines_ += count_line_feeds(block, bytes);
  line_bytes_ = static_cast<std::size_t>(end - last) - 1;
  return check(line_bytes_, lines_ + 1);
}

}  // namespace tuq::cli
