#pragma once
// The readers of meter readings, one per layout; each adds every reading of the stream to the
// totals. The header is read first (after the lines to skip), then the rest in parallel chunks.

#include <istream>

#include "core/failure.h"
#include "io/read_options.h"
#include "io/reading_totals.h"

namespace tuq {

// One reading a row: --id, --time, --value columns (first, second, last by default).
[[nodiscard]] Status read_long(std::istream& input, const ReadOptions& options,
                               ReadingTotals& totals);
// One time a row (--time, the first column by default), every other column a building.
[[nodiscard]] Status read_columns(std::istream& input, const ReadOptions& options,
                                  ReadingTotals& totals);
// One building-day a row: --id and --date columns, a column per time of day ("0:30", "13:00").
[[nodiscard]] Status read_slots(std::istream& input, const ReadOptions& options,
                                ReadingTotals& totals);

}  // namespace tuq
