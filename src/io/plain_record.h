#pragma once
// One plain CSV record split into its fields and its value cells read as numbers, in one pass
// over the text: the loader's path for the common record (no quotes, no surprises). Records
// that are not plain go through the full CSV parser instead.

#include <cstddef>
#include <span>
#include <string_view>

#include "core/vector_level.h"

namespace tuq {

// Reads the record at `begin` (text up to `end`, which may hold later records), whose fields
// end at `delimiter` and whose last field ends at CR, LF or `end`. `field_read` has one entry
// per expected field: where it is set, the field's number (parse_number's value) goes to
// `numbers`, NaN when the cell is not a number. Every field's text goes to `cells`; both spans
// have field_read.size() entries, which must be at least 1.
//
// Returns the position just past the last field, or nullptr when the record is not plain: a
// field starts with a quote, or the record has another field count. Then the outputs hold
// nothing of use. Every vector level gives the same answer; `level` picks the code (the
// delimiter must not be a digit, '.', '+', '-', a quote, CR or LF).
const char* read_plain_record(const char* begin, const char* end, char delimiter,
                              std::span<const char> field_read, std::span<std::string_view> cells,
                              std::span<double> numbers, VectorLevel level = vector_level());

}  // namespace tuq
