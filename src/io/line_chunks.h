#pragma once
// Parallel parsing of line-oriented text: the input is read in chunks that end at a line end,
// a batch of chunks is parsed on the OpenMP threads, and the parsed chunks are merged one at a
// time in input order. The chunk size is fixed, so what a merge sees never depends on the
// number of threads.

#include <algorithm>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace tuq {

inline constexpr std::size_t kLineChunkBytes = std::size_t{4} << 20;

// Calls parse(text, out) for each chunk of the rest of `input` (whole lines; the last may lack
// its line end) and then merge(out) in input order; stops at the first merge that fails.
// `Out` is default-constructible and reused from batch to batch.
template <typename Out, typename Parse, typename Merge>
[[nodiscard]] Status for_each_line_chunk(std::istream& input, Parse&& parse, Merge&& merge) {
  int threads = 1;
#if defined(_OPENMP)
  threads = omp_get_max_threads();
#endif
  const std::size_t batch = static_cast<std::size_t>(std::max(2, 2 * threads));
  std::vector<std::string> texts(batch);
  std::vector<Out> outs(batch);
  std::string carry;
  bool done = false;
  while (!done) {
    std::size_t filled = 0;
    for (; filled < batch && !done; ++filled) {
      std::string& text = texts[filled];
      text.swap(carry);
      carry.clear();
      std::size_t used = text.size();
      // A line longer than a chunk makes its chunk longer.
      for (;;) {
        text.resize(used + kLineChunkBytes);
        input.read(text.data() + used, static_cast<std::streamsize>(kLineChunkBytes));
        const auto got = static_cast<std::size_t>(input.gcount());
        used += got;
        if (got < kLineChunkBytes) {
          if (input.bad()) return fail("Failed to read the input");
          done = true;
          break;
        }
        const std::size_t end = std::string_view(text.data(), used).rfind('\n');
        if (end != std::string_view::npos) {
          carry.assign(text.data() + end + 1, used - end - 1);
          used = end + 1;
          break;
        }
      }
      text.resize(used);
      if (used == 0) break;
    }
    const auto count = static_cast<std::ptrdiff_t>(filled);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::ptrdiff_t c = 0; c < count; ++c) {
      outs[static_cast<std::size_t>(c)] = Out{};
      parse(std::string_view(texts[static_cast<std::size_t>(c)]),
            outs[static_cast<std::size_t>(c)]);
    }
    for (std::size_t c = 0; c < filled; ++c) {
      if (auto merged = merge(outs[c]); !merged) return merged;
    }
  }
  return {};
}

// Calls line(text, index) for each line of `text` (line end and a CR before it removed;
// index counts from 0 within the chunk, empty lines included but not passed on) until line
// returns false.
template <typename Line>
void for_each_line(std::string_view text, Line&& line) {
  std::uint64_t index = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view one = text.substr(0, end);
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    if (!one.empty() && !line(one, index)) return;
    ++index;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// Line breaks in `text`.
inline std::uint64_t count_lines(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace tuq
