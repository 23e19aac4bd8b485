#include "io/plain_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector_level.h"
#include "io/number_parser.h"

namespace tuq {
namespace {

// The levels this machine runs, the baseline first: every one must give the baseline's answer.
std::vector<VectorLevel> levels() {
  std::vector<VectorLevel> found;
  for (const VectorLevel level : {VectorLevel::kBaseline, VectorLevel::kAvx2, VectorLevel::kAvx512})
    if (level <= widest_vector_level()) found.push_back(level);
  return found;
}

struct Read {
  std::ptrdiff_t length = -1;  // -1: not plain
  std::vector<std::string> cells;
  std::vector<std::uint64_t> numbers;  // bit patterns
};

// Reads `record` from a buffer of exactly its size (so that a read past its end is a fault
// under the address sanitizer), with `fields` fields of which every one but the first is read.
Read read_at(std::string_view record, std::size_t fields, VectorLevel level) {
  const auto text = std::make_unique<char[]>(record.size());
  std::memcpy(text.get(), record.data(), record.size());
  const std::vector<char> field_read = [&] {
    std::vector<char> read(fields, 1);
    read[0] = 0;
    return read;
  }();
  std::vector<std::string_view> cells(fields);
  std::vector<double> numbers(fields);
  const char* const after = read_plain_record(text.get(), text.get() + record.size(), ',',
                                              field_read, cells, numbers, level);
  Read read;
  if (after == nullptr) return read;
  read.length = after - text.get();
  for (std::size_t f = 0; f < fields; ++f) {
    read.cells.emplace_back(cells[f]);
    read.numbers.push_back(f == 0 ? 0 : std::bit_cast<std::uint64_t>(numbers[f]));
  }
  return read;
}

std::uint64_t parse_number_bits(std::string_view cell) {
  const std::optional<double> value = parse_number(cell);
  return std::bit_cast<std::uint64_t>(value ? *value : std::numeric_limits<double>::quiet_NaN());
}

// Each value cell's number is parse_number's, bit for bit, on every path: in the middle of the
// text (where a cell is loaded sixteen bytes at a time) and at its very end.
void expect_cells_are_parse_number(const std::string& literal) {
  const std::string padding(40, '7');
  for (const std::string& record :
       {"id," + literal + ",5\n" + padding, "id,5," + literal, "id," + literal + "," + literal}) {
    for (const VectorLevel level : levels()) {
      const Read read = read_at(record, 3, level);
      ASSERT_NE(read.length, -1) << record;
      for (std::size_t f = 1; f < 3; ++f)
        ASSERT_EQ(read.numbers[f], parse_number_bits(read.cells[f]))
            << '"' << read.cells[f] << "\" at level " << static_cast<int>(level);
    }
  }
}

TEST(PlainRecordTest, NumbersAreParseNumbersOnEveryPath) {
  for (const char* literal :
       {"0",
        "-0",
        "+0",
        "-0.0",
        "1681.76",
        "5.",
        ".5",
        "-.25",
        "+.5",
        "007",
        "0.1",
        "9007199254740992",   // 2^53: the largest significand read in one step
        "9007199254740993",   // above it, a tie that needs the general rounding
        "900719925474099.2",  // 2^53 with a point
        "1234567890123456",   // sixteen digits, the most one load holds
        "12345678901234567",  // seventeen
        "999999999999999.9",
        "0.000000000000001",
        "-1234567.890123",
        "123456789012.3456",
        "1e5",
        "1E-2",
        "2.5e+2",
        "1e400",
        "-1e-400",
        "inf",
        "-Infinity",
        "NaN",
        "",
        "-",
        "+",
        ".",
        "-.",
        "..",
        "1..2",
        "1.2.3",
        "+-1",
        "--1",
        " 1",
        "1 ",
        "1_000",
        "0x10",
        "12abc",
        "abc",
        "1\"",
        "1;2",
        "\t1"}) {
    expect_cells_are_parse_number(literal);
  }

  // Random literals: digits and points, with signs, exponents and stray bytes now and then.
  std::mt19937_64 rng(29);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  constexpr std::string_view kStray = "e.+-x 0";
  for (int i = 0; i < 100000; ++i) {
    std::string literal;
    if (pick(4) == 0) literal += "+-"[pick(2)];
    const int length = pick(20);
    const int point = pick(length + 2) - 1;
    for (int d = 0; d < length; ++d) {
      if (d == point) literal += '.';
      const int kind = pick(5);
      literal += kind == 0 ? '9' : kind == 1 ? '0' : static_cast<char>('0' + pick(10));
    }
    if (pick(8) == 0)
      literal.insert(static_cast<std::size_t>(pick(int(literal.size()) + 1)), 1,
                     kStray[static_cast<std::size_t>(pick(int(kStray.size())))]);
    if (pick(8) == 0) literal += "e" + std::to_string(pick(60) - 30);
    expect_cells_are_parse_number(literal);
  }
}

TEST(PlainRecordTest, SplitsRecords) {
  const std::string long_id(70, 'x');  // fields that cross 64-byte blocks
  const struct {
    std::string record;
    std::size_t fields;
    std::ptrdiff_t length;  // -1: not plain
    std::vector<std::string> cells;
  } cases[] = {
      {"a,1,2", 3, 5, {"a", "1", "2"}},
      {"a,1,2\nb,3,4\n", 3, 5, {"a", "1", "2"}},
      {"a,1,2\r\nb", 3, 5, {"a", "1", "2"}},
      {"a,,x y\n", 3, 6, {"a", "", "x y"}},
      {"a,1\"2\",3\n", 3, 8, {"a", "1\"2\"", "3"}},  // a quote inside a field is text
      {",,", 3, 2, {"", "", ""}},
      {long_id + ",1.5," + long_id + "\n", 3, 145, {long_id, "1.5", long_id}},
      {"a,1", 3, -1, {}},        // too few fields
      {"a,1,2,3", 3, -1, {}},    // too many
      {"a,1\n,2", 3, -1, {}},    // a line end before the last field
      {"a,1\r,2", 3, -1, {}},    // a lone CR ends the record too
      {"\"a\",1,2", 3, -1, {}},  // a quoted field needs the full parser
      {"a,1,\"2\"", 3, -1, {}},
  };
  for (const auto& c : cases) {
    for (const VectorLevel level : levels()) {
      const Read read = read_at(c.record, c.fields, level);
      EXPECT_EQ(read.length, c.length) << c.record << " at level " << static_cast<int>(level);
      if (read.length != -1) {
        EXPECT_EQ(read.cells, c.cells) << c.record;
      }
    }
  }
}

// Random records of the bytes that matter to the split, over several blocks and up to the end
// of the text: every path finds the same fields, numbers and failures.
TEST(PlainRecordTest, EveryPathReadsRandomRecordsAlike) {
  std::mt19937_64 rng(31);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  constexpr std::string_view kBytes = "0123456789..,,,-\"\r\nab ";
  for (int i = 0; i < 20000; ++i) {
    std::string record;
    const int length = pick(200);
    for (int b = 0; b < length; ++b)
      record += pick(3) == 0 ? kBytes[static_cast<std::size_t>(pick(int(kBytes.size())))]
                             : static_cast<char>('0' + pick(10));
    const auto fields = static_cast<std::size_t>(1 + pick(12));
    const Read expected = read_at(record, fields, VectorLevel::kBaseline);
    for (const VectorLevel level : levels()) {
      const Read read = read_at(record, fields, level);
      ASSERT_EQ(read.length, expected.length) << record;
      ASSERT_EQ(read.cells, expected.cells) << record;
      ASSERT_EQ(read.numbers, expected.numbers) << record;
    }
  }
}

}  // namespace
}  // namespace tuq
