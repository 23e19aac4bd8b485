#pragma once
// Parallel parsing of line-oriented text: the input is read in chunks that end at a line end
// (or at a CSV record end), a batch of chunks is parsed on the OpenMP threads, and the parsed
// chunks are merged one at a time in input order. The chunk size is fixed, so what a merge
// sees never depends on the number of threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/huge_pages.h"
#include "io/record_ends.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace tuq {

inline constexpr std::size_t kLineChunkBytes = std::size_t{4} << 20;

// The place step of a for_each_chunk that has none.
struct NoPlace {};

// Calls parse(text, out) for each chunk of `head` followed by the rest of `input`, and then
// merge(out) in input order; stops at the first merge that fails. `head` holds bytes of the
// input already read (by a reader of its first lines); it must outlive the call. split(bytes)
// sees every byte once, in order, and returns the offset just past the last place in `bytes`
// where a chunk may end, or npos: the chunks are cut there, each about `chunk_bytes` long (or
// longer, when no place to cut comes sooner). `Out` has clear(), which readies it for the next
// chunk while keeping its capacity.
//
// While the threads parse one batch of chunks, one of them first merges the batch before and
// reads the batch after, then joins the parsing: reading and merging are serial, and would
// otherwise leave the other threads waiting.
//
// parse may also take the chunk's number in input order, from 0: parse(text, out, number).
//
// With `place`, place(out) follows the merge of each chunk, on the OpenMP threads for the
// chunks of a batch at once, with nothing else running: for the copying into the merged
// result, whose fresh memory then costs its page faults on every thread.

template <typename Out, typename Split, typename Parse, typename Merge, typename Place = NoPlace>
[[nodiscard]] Status for_each_chunk(std::istream& input, std::string_view head,
                                    std::size_t chunk_bytes, Split&& split, Parse&& parse,
                                    Merge&& merge, Place&& place = {}) {
  chunk_bytes = std::max<std::size_t>(chunk_bytes, 1);
  int threads = 1;
#if defined(_OPENMP)
  threads = omp_get_max_threads();
#endif
  const std::size_t batch = static_cast<std::size_t>(std::max(2, 2 * threads));
  // Two batches of text (being parsed, being read) and two of parsed chunks (being parsed,
  // being merged), reused throughout: fresh buffers would be page faults and zero-filling.
  struct Release {
    void operator()(char* p) const { ::operator delete (p, std::align_val_t{kHugePageBytes}); }
  };
  struct Text {
    std::unique_ptr<char, Release> bytes;
    std::size_t capacity = 0;
    std::size_t length = 0;
    std::string_view view() const { return {bytes.get(), length}; }
  };
  std::vector<Text> texts[2] = {std::vector<Text>(batch), std::vector<Text>(batch)};
  std::vector<Out> outs[2] = {std::vector<Out>(batch), std::vector<Out>(batch)};
  std::size_t counts[2] = {0, 0};          // chunks in each text batch
  std::uint64_t first_number[2] = {0, 0};  // the number of each text batch's first chunk
  std::uint64_t chunks_read = 0;
  std::size_t merge_count = 0;  // parsed chunks waiting for their merge
  std::string carry;
  bool at_end = false;
  bool read_failed = false;

  // Up to `want` bytes of the input: the head first. Fewer only at the end of the input.
  const auto read_some = [&](char* into, std::size_t want) {
    const std::size_t from_head = std::min(want, head.size());
    std::copy_n(head.data(), from_head, into);
    head.remove_prefix(from_head);
    if (from_head == want) return want;
    input.read(into + from_head, static_cast<std::streamsize>(want - from_head));
    return from_head + static_cast<std::size_t>(input.gcount());
  };

  // Fills a text batch with the next chunks; fewer (or none) at the end of the input.
  const auto read_batch = [&](std::vector<Text>& batch_texts) {
    std::size_t filled = 0;
    for (; filled < batch && !at_end; ++filled) {
      Text& text = batch_texts[filled];
      const auto reserve = [&](std::size_t bytes) {
        if (text.capacity >= bytes) return;
        // Whole huge pages: a chunk's buffer then costs two page faults instead of a thousand.
        // Small chunks (of short inputs) keep small pages, which are not cleared whole.
        const bool huge = bytes >= kHugePageBytes / 2;
        const std::size_t unit = huge ? kHugePageBytes : std::size_t{4096};
        bytes = (bytes + unit - 1) / unit * unit;
        std::unique_ptr<char, Release> bigger(
            static_cast<char*>(::operator new (bytes, std::align_val_t{kHugePageBytes})));
        if (huge) advise_huge_pages(bigger.get(), bytes);
        std::copy_n(text.bytes.get(), text.length, bigger.get());
        text.bytes = std::move(bigger);
        text.capacity = bytes;
      };
      text.length = 0;
      reserve(std::max(carry.size(), chunk_bytes));
      std::copy(carry.begin(), carry.end(), text.bytes.get());
      text.length = carry.size();
      carry.clear();
      // A record longer than a chunk makes its chunk longer; otherwise a chunk with the carried
      // start of a record stays within chunk_bytes, so that its buffer is never replaced.
      for (;;) {
        const std::size_t want =
            text.length < chunk_bytes / 2 ? chunk_bytes - text.length : chunk_bytes;
        reserve(text.length + want);
        const std::size_t got = read_some(text.bytes.get() + text.length, want);
        const std::size_t scanned = text.length;
        text.length += got;
        if (got < want) {
          read_failed = input.bad();
          at_end = true;
          break;
        }
        const std::size_t end = split(std::string_view(text.bytes.get() + scanned, got));
        if (end != std::string_view::npos) {
          carry.assign(text.bytes.get() + scanned + end, got - end);
          text.length = scanned + end;
          break;
        }
      }
      if (text.length == 0) break;
    }
    return filled;
  };

  // An exception (running out of memory) must not leave a parallel region, where it would end
  // the program: the first one is carried out and thrown again on the calling thread.
  std::exception_ptr thrown;
  const auto keep_first = [&](std::exception_ptr error) {
#pragma omp critical(tuq_line_chunks_exception)
    if (!thrown) thrown = std::move(error);
  };

  Status merged;
  std::size_t current = 0;  // the text batch parsed in this round; the other one is read
  std::size_t parsed = 0;   // the set of outputs parsed into; the other one is merged
  const auto read_numbered = [&](std::size_t which) {
    first_number[which] = chunks_read;
    counts[which] = read_batch(texts[which]);
    chunks_read += counts[which];
  };
  read_numbered(current);
  while (counts[current] > 0 || merge_count > 0) {
    const std::size_t other = 1 - current;
    const auto count = static_cast<std::ptrdiff_t>(counts[current]);
    std::vector<Out>& to_merge = outs[1 - parsed];
    std::vector<Out>& to_parse = outs[parsed];
    counts[other] = 0;
#pragma omp parallel
    {
#pragma omp single nowait
      {
        try {
          for (std::size_t c = 0; c < merge_count && merged; ++c) merged = merge(to_merge[c]);
          if (merged && !read_failed && count > 0) read_numbered(other);
        } catch (...) {
          keep_first(std::current_exception());
        }
      }
#pragma omp for schedule(dynamic, 1) nowait
      for (std::ptrdiff_t c = 0; c < count; ++c) {
        const auto i = static_cast<std::size_t>(c);
        try {
          to_parse[i].clear();
          if constexpr (std::is_invocable_v<Parse&, std::string_view, Out&, std::uint64_t>)
            parse(texts[current][i].view(), to_parse[i], first_number[current] + i);
          else
            parse(texts[current][i].view(), to_parse[i]);
        } catch (...) {
          keep_first(std::current_exception());
        }
      }
    }
    if (thrown) std::rethrow_exception(thrown);
    if (!merged) return merged;
    if constexpr (!std::is_same_v<std::decay_t<Place>, NoPlace>) {
      const auto placed = static_cast<std::ptrdiff_t>(merge_count);
#pragma omp parallel for schedule(dynamic, 1)
      for (std::ptrdiff_t c = 0; c < placed; ++c) {
        try {
          place(to_merge[static_cast<std::size_t>(c)]);
        } catch (...) {
          keep_first(std::current_exception());
        }
      }
      if (thrown) std::rethrow_exception(thrown);
    }
    if (read_failed) return fail("Failed to read the input");
    merge_count = counts[current];
    current = other;
    parsed = 1 - parsed;
  }
  return {};
}

// for_each_chunk over chunks of whole lines (the last may lack its line end).
template <typename Out, typename Parse, typename Merge>
[[nodiscard]] Status for_each_line_chunk(std::istream& input, Parse&& parse, Merge&& merge) {
  const auto after_last_line_end = [](std::string_view bytes) {
    const std::size_t end = bytes.rfind('\n');
    return end == std::string_view::npos ? end : end + 1;
  };
  return for_each_chunk<Out>(input, {}, kLineChunkBytes, after_last_line_end,
                             std::forward<Parse>(parse), std::forward<Merge>(merge));
}

// for_each_chunk over chunks of whole CSV records (record_ends.h): a quoted field that holds
// line breaks stays in one chunk. `head` and the input start at a record start.
template <typename Out, typename Parse, typename Merge, typename Place = NoPlace>
[[nodiscard]] Status for_each_record_chunk(std::istream& input, std::string_view head,
                                           char delimiter, std::size_t chunk_bytes, Parse&& parse,
                                           Merge&& merge, Place&& place = {}) {
  CsvScanState state = CsvScanState::FieldStart;
  const auto after_last_record_end = [&](std::string_view bytes) {
    const RecordEnds ends = find_record_ends(bytes, delimiter, state);
    state = ends.state;
    return ends.last;
  };
  return for_each_chunk<Out>(input, head, chunk_bytes, after_last_record_end,
                             std::forward<Parse>(parse), std::forward<Merge>(merge),
                             std::forward<Place>(place));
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
