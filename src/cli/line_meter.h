#pragma once
// Measures the lines of an input as its blocks pass, in order, so that a line longer than the
// limit stops the reading: no line of building data or readings comes near it, and an endless
// input (/dev/zero) stops there instead of growing until memory runs out. Only line feeds end
// lines here; a CR-only file counts as one line, which the limit then covers as a whole.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/failure.h"

namespace tuq::cli {

class LineMeter {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

  // Takes the next block; fails with "Line {n} is longer than the limit of 64 MiB" when a line
  // that ends in it, lies in it or is still open at its end is over the limit.
  [[nodiscard]] std::optional<Failure> took(const char* block, std::size_t bytes);

 private:
  std::optional<Failure> check(std::size_t bytes, std::uint64_t line) const;

  std::uint64_t lines_ = 0;     // line feeds so far
  std::size_t line_bytes_ = 0;  // bytes since the last line feed
};

}  // namespace tuq::cli
