// The cost of reading the value cells of a real input file, a field at a time: the number
// readers on their own (the loader's scalar reader of plain decimals, its general parser, the
// standard library's from_chars and the fast_float library), and the loader's whole record
// reader (splitting and numbers) on each vector path. Every reader must give the same bits;
// the sum of the bit patterns is printed beside each figure to show it.
//
// Usage: tuq_number_bench FILE   (a comma-separated wide file, such as bench/gen_buildings.py
// writes). Prints nanoseconds a field, the best of 5 passes over the file's cells, on one thread.

#include <fast_float/fast_float.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector_level.h"
#include "io/number_parser.h"
#include "io/plain_record.h"

namespace {

struct Cell {
  const char* begin;
  const char* end;  // the delimiter or line end after it
};

template <typename Read>
void report(const char* name, std::size_t fields, Read&& read) {
  double best = 0;
  std::uint64_t sum = 0;
  for (int pass = 0; pass < 5; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    sum = read();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (pass == 0 || seconds < best) best = seconds;
  }
  std::printf("| %s | %.1f | %016llx |\n", name, best / static_cast<double>(fields) * 1e9,
              static_cast<unsigned long long>(sum));
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  const char* const end = text.data() + text.size();
  const char* p = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
  if (p == nullptr) {
    std::fprintf(stderr, "%s: no data rows\n", argv[1]);
    return 1;
  }
  ++p;
  std::size_t fields = 1;
  for (const char* h = text.data(); *h != '\n'; ++h) fields += *h == ',';
  std::vector<Cell> cells;
  std::vector<const char*> records;
  while (p < end) {
    records.push_back(p);
    const auto* line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (line_end == nullptr) line_end = end;
    const char* cell = static_cast<const char*>(std::memchr(p, ',', line_end - p));
    while (cell != nullptr) {
      ++cell;
      const auto* next = static_cast<const char*>(std::memchr(cell, ',', line_end - cell));
      cells.push_back({cell, next == nullptr ? line_end : next});
      cell = next;
    }
    p = line_end + 1;
  }
  std::printf("%s: %zu records, %zu value cells\n\n", argv[1], records.size(), cells.size());
  std::printf("| Reader | ns a field | sum of the bits |\n|---|---|---|\n");

  report("scan_plain_decimal (the scalar reader)", cells.size(), [&] {
    std::uint64_t sum = 0;
    for (const Cell& c : cells) {
      double value = 0;
      if (tuq::scan_plain_decimal(c.begin, end, value) == c.end) sum += bits(value);
    }
    return sum;
  });
  report("parse_number (the general parser)", cells.size(), [&] {
    std::uint64_t sum = 0;
    for (const Cell& c : cells) {
      const std::optional<double> value =
          tuq::parse_number(std::string_view(c.begin, static_cast<std::size_t>(c.end - c.begin)));
      if (value) sum += bits(*value);
    }
    return sum;
  });
  report("std::from_chars", cells.size(), [&] {
    std::uint64_t sum = 0;
    for (const Cell& c : cells) {
      double value = 0;
      if (std::from_chars(c.begin, c.end, value).ptr == c.end) sum += bits(value);
    }
    return sum;
  });
  report("fast_float::from_chars", cells.size(), [&] {
    std::uint64_t sum = 0;
    for (const Cell& c : cells) {
      double value = 0;
      if (fast_float::from_chars(c.begin, c.end, value).ptr == c.end) sum += bits(value);
    }
    return sum;
  });

  // Whole records: splitting included, a field at a time counted over every field.
  const std::vector<char> field_read = [&] {
    std::vector<char> read(fields, 1);
    read[0] = 0;
    return read;
  }();
  std::vector<std::string_view> record_cells(fields);
  std::vector<double> numbers(fields);
  const std::size_t all_fields = records.size() * fields;
  for (const auto& [name, level] :
       {std::pair{"read_plain_record, baseline (scalar)", tuq::VectorLevel::kBaseline},
        std::pair{"read_plain_record, AVX2", tuq::VectorLevel::kAvx2},
        std::pair{"read_plain_record, AVX-512", tuq::VectorLevel::kAvx512}}) {
    if (level > tuq::widest_vector_level()) continue;
    report(name, all_fields, [&] {
      std::uint64_t sum = 0;
      for (const char* record : records) {
        if (tuq::read_plain_record(record, end, ',', field_read, record_cells, numbers, level) ==
            nullptr)
          continue;
        for (std::size_t f = 1; f < fields; ++f)
          if (!std::isnan(numbers[f])) sum += bits(numbers[f]);
      }
      return sum;
    });
  }
  return 0;
}
