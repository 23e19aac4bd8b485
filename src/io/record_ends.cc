#include "io/record_ends.h"

#include <cstring>

namespace tuq {
namespace {

bool ends_field(char c, char delimiter) { return c == delimiter || c == '\r' || c == '\n'; }

}  // namespace

RecordEnds find_record_ends(std::string_view bytes, char delimiter, CsvScanState state) {
  RecordEnds ends;
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const auto record_end_at = [&](const char* lf) {
    const auto offset = static_cast<std::size_t>(lf - begin) + 1;
    if (ends.first == RecordEnds::npos) ends.first = offset;
    ends.last = offset;
  };
  // Between quotes, every line feed ends a record; only the bytes around a quote need the state
  // machine, so most of the text is searched with memchr rather than walked a byte at a time.
  const auto line_feeds_in = [&](const char* from, const char* to) {
    if (from == to) return;
    const auto length = static_cast<std::size_t>(to - from);
    const auto* first = static_cast<const char*>(std::memchr(from, '\n', length));
    if (first == nullptr) return;
    record_end_at(first);
    record_end_at(static_cast<const char*>(::memrchr(from, '\n', length)));
  };
  const char* p = begin;
  while (p != end) {
    if (state == CsvScanState::Quoted) {
      const auto* quote =
          static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (quote == nullptr) break;
      p = quote + 1;
      state = CsvScanState::QuoteInQuoted;
      continue;
    }
    if (state == CsvScanState::QuoteInQuoted) {
      const char c = *p++;
      if (c == '"') {
        state = CsvScanState::Quoted;
      } else {
        if (c == '\n') record_end_at(p - 1);
        state = ends_field(c, delimiter) ? CsvScanState::FieldStart : CsvScanState::Unquoted;
      }
      continue;
    }
    const auto* quote =
        static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    const char* const run_end = quote == nullptr ? end : quote;
    line_feeds_in(p, run_end);
    if (run_end != p)
      state =
          ends_field(run_end[-1], delimiter) ? CsvScanState::FieldStart : CsvScanState::Unquoted;
    if (quote == nullptr) break;
    // A quote opens a field only as its first byte; inside unquoted text it is text.
    state = state == CsvScanState::FieldStart ? CsvScanState::Quoted : CsvScanState::Unquoted;
    p = quote + 1;
  }
  ends.state = state;
  return ends;
}

}  // namespace tuq
