/*
 * Checks the wide-table loader from header to finished table: which columns become value slots and
 * in what order, which rows are kept and how failures are worded. The earlier tests load a short
 * text and compare slots, names and error chains with literals. The chunked tests take
 * load_serially(), which reads one record at a time, as the reference and compare both results as
 * text through describe(). The last test loads one text whole and in parts, and checks the parts
 * against the whole.
 */
#include "io/building_loader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace tuq {
namespace {

Result<LoadedBuildings> load(const std::string& text) {
  std::istringstream in(text);
  return load_buildings(in);
}

// Slots as text so that missing (NaN) cells compare: "-" marks a missing slot.
std::vector<std::string> slots(const BuildingView& b) {
  // std::to_string writes six decimals, so values that differ only beyond them compare equal here.
  // describe() below prints doubles in full.
  std::vector<std::string> out;
  for (double v : b.values) out.push_back(is_missing(v) ? "-" : std::to_string(v));
  return out;
}
bool has_no_month(const MonthlyView& months) {
  for (int m = 1; m <= 12; ++m)
    if (months.has(m)) return false;
  return true;
}
// The numbers go through the same to_string as in slots(), so "10" becomes "10.000000" on both
// sides.
std::vector<std::string> nums(std::initializer_list<const char*> texts) {
  std::vector<std::string> out;
  for (const std::string t : texts) out.push_back(t == "-" ? t : std::to_string(std::stod(t)));
  return out;
}

// Month columns keep the header's order among themselves, not the calendar's: 12-2023 stays ahead
// of 1-2024. building_id is left out wherever it stands. The last case repeats a name and expects
// the header's order unchanged.
TEST(BuildingLoaderTest, ValueColumnsPutMonthsFirst) {
  const struct {
    std::string header;
    std::vector<std::string> columns;
  } cases[] = {
      {"building_id,01-2024,02-2024,floor_area", {"01-2024", "02-2024", "floor_area"}},
      {"building_id,floor_area,01-2024", {"01-2024", "floor_area"}},
      // A first column with another name is still an ordinary value column.
      {"id,x,12-2023,building_id,1-2024", {"12-2023", "1-2024", "id", "x"}},
      {"building_id,a,a,2-2024", {"a", "a", "2-2024"}},
  };
  for (const auto& c : cases) {
    // Gives the row as many fields as the header and puts its one number in the last: three value
    // columns make "B1,,,1". Without a number the row would be dropped and the load would fail.
    auto loaded = load(c.header + "\nB1" + std::string(c.columns.size(), ',') + "1\n");
    ASSERT_TRUE(loaded) << c.header << ": " << loaded.error().message();
    EXPECT_EQ(loaded->value_columns, c.columns) << c.header;
  }
}

// A slot is missing when its cell is empty or text, and a row stays if at least one slot holds a
// value. B5 stays for its 7e1 alone, although it has no month.
TEST(BuildingLoaderTest, RowsKeepOneSlotPerValueColumn) {
  auto loaded = load(
      "building_id,01-2024,02-2024,floor_area,name\n"
      "B1,10,20,100,North\n"
      "B2,,20,100,South\n"
      "B3,inf,-Infinity,NaN,x\n"
      "B4,,,,only text\n"
      "B5,a,b,7e1,\n");
  ASSERT_TRUE(loaded) << loaded.error().message();
  const auto& b = loaded->buildings;
  ASSERT_EQ(b.size(), 4u);  // B4 has no number and is dropped
  EXPECT_EQ(b[0].building_id, "B1");
  EXPECT_EQ(slots(b[0]), nums({"10", "20", "100", "-"}));
  EXPECT_EQ(b[0].monthly_values.get(1), 10.0);
  EXPECT_EQ(b[0].monthly_values.get(2), 20.0);
  EXPECT_EQ(b[1].building_id, "B2");
  EXPECT_EQ(slots(b[1]), nums({"-", "20", "100", "-"}));
  EXPECT_FALSE(b[1].monthly_values.has(1));
  EXPECT_EQ(b[1].monthly_values.get(2), 20.0);
  // Written non-finite values are present as 0.0, in the months too.
  EXPECT_EQ(slots(b[2]), nums({"0", "0", "0", "-"}));
  EXPECT_TRUE(b[2].monthly_values.has(1));
  EXPECT_EQ(b[2].monthly_values.get(2), 0.0);
  EXPECT_EQ(b[3].building_id, "B5");
  EXPECT_EQ(slots(b[3]), nums({"-", "-", "70", "-"}));
  EXPECT_TRUE(has_no_month(b[3].monthly_values));
  // The header names months 1 and 2 only, so the other ten must read as absent, not as zero.
  for (int m = 3; m <= 12; ++m) EXPECT_FALSE(b[0].monthly_values.has(m));
}

TEST(BuildingLoaderTest, RepeatedColumns) {
  // Two columns of one month: both are values, the later one is the month's value.
  auto months = load("building_id,01-2023,1-2024\nB1,5,6\n");
  ASSERT_TRUE(months);
  EXPECT_EQ(slots(months->buildings[0]), nums({"5", "6"}));
  EXPECT_EQ(months->buildings[0].monthly_values.get(1), 6.0);
  // Two columns of one name both read the first one's cell.
  auto names = load("building_id,a,a\nB1,1,2\nB2,x,3\n");
  ASSERT_TRUE(names);
  EXPECT_EQ(slots(names->buildings[0]), nums({"1", "1"}));
  ASSERT_EQ(names->buildings.size(), 1u);  // B2's only number is in the shadowed column
}

// When the first column is not called building_id it gives both the identifier and a value: 17 is
// the id and also the second slot. The expected name "code" shows that the byte-order mark is not
// taken into it. An empty identifier does not drop a row.
TEST(BuildingLoaderTest, IdentifierIsTheFirstFieldWhateverItsHeader) {
  auto loaded = load(
      "\xEF\xBB\xBF"
      "code,01-2024\n17,3\n,4\n");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value_columns, (std::vector<std::string>{"01-2024", "code"}));
  ASSERT_EQ(loaded->buildings.size(), 2u);
  EXPECT_EQ(loaded->buildings[0].building_id, "17");
  EXPECT_EQ(slots(loaded->buildings[0]), nums({"3", "17"}));
  EXPECT_EQ(loaded->buildings[1].building_id, "");
}

TEST(BuildingLoaderTest, Failures) {
  const std::string none = "No valid building data found in CSV";
  // Rows, but none with a number: the file may well be meter readings.
  const std::string readings =
      "no row holds a number beside its building id; a file of meter readings reads with "
      "--layout long (one reading a row), slots (a building-day a row) or columns (a time a row)";
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> chain;
  } cases[] = {
      {"empty file", "", {none}},
      {"header only", "building_id,01-2024\n", {none}},
      {"identifier column only", "building_id\n1\n2\n", {none, readings}},
      {"only text cells", "building_id,01-2024,x\nB1,a,\nB2,, 1\n", {none, readings}},
      {"short row after good rows",
       "building_id,01-2024\nB1,1\nB2\n",
       {"Failed to read CSV record",
        "CSV error: record 2 (line: 3, byte: 25): found record with 1 fields, but the previous "
        "record has 2 fields"}},
      {"long row",
       "building_id,01-2024\nB1,1,2\n",
       {"Failed to read CSV record",
        "CSV error: record 1 (line: 2, byte: 20): found record with 3 fields, but the previous "
        "record has 2 fields"}},
      {"invalid text in a row",
       "building_id,01-2024\nB\xFF,1\n",
       {"Failed to read CSV record",
        "CSV parse error: record 1 (line 2, field: 0, byte: 20): invalid utf-8: invalid UTF-8 in "
        "field 0 near byte index 1"}},
      {"invalid header is returned bare",
       "building_id,\xFF\nB1,1\n",
       {"CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in "
        "field 1 near byte index 0"}},
  };
  for (const auto& c : cases) {
    auto loaded = load(c.input);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().chain(), c.chain) << c.name;
  }
}

TEST(BuildingLoaderTest, ManyRowsInFileOrder) {
  // Enough rows to pass the point where the loader sizes its storage from the input.
  std::string text = "building_id,01-2024,note\n";
  for (int i = 0; i < 5000; ++i)
    text.append("B")
        .append(std::to_string(i))
        .append(",")
        .append(i % 7 == 0 ? "" : std::to_string(i))
        .append(",n\n");
  auto loaded = load(text);
  ASSERT_TRUE(loaded);
  // Rows with i divisible by 7 have no number: 0, 7, ... 4998 make 715, which leaves 4285. The
  // last index is therefore 4284 and holds B4999, as 4999 is not a multiple of 7. B0 is dropped,
  // so index 1 holds B2.
  ASSERT_EQ(loaded->buildings.size(), 5000u - 715u);
  EXPECT_EQ(loaded->buildings.building_id(5000u - 716u), "B4999");
  EXPECT_EQ(loaded->buildings.value(5000u - 716u, 0), 4999.0);
  EXPECT_EQ(loaded->buildings[1].building_id, "B2");
  EXPECT_TRUE(loaded->buildings.monthly(1).has(1));

  // A bad row far into the input still fails the load with its own position.
  for (int i = 5000; i < 9000; ++i) text.append("B").append(std::to_string(i)).append(",1,n\n");
  text.append("B9000\n");
  auto failed = load(text);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(),
            (std::vector<std::string>{
                "Failed to read CSV record",
                fmt::format("CSV error: record 9001 (line: 9002, byte: {}): found record with 1 "
                            "fields, but the previous record has 3 fields",
                            text.size() - 6)}));
}

// accepts() judges a row without a table to store it in. parse() must reach the same verdict,
// adding one row when it is true and none when it is false. B2 holds only text and is the one
// refused.
TEST(BuildingLoaderTest, RowParserAcceptsExactlyTheLoadedRows) {
  std::istringstream in("building_id,01-2024,x\nB1,1,a\nB2,a,b\nB3,,2\n");
  CsvReader reader(in);
  ASSERT_TRUE(reader.read_header());
  const BuildingRowParser rows(reader.header());
  std::vector<bool> accepted;
  CsvRecord row;
  BuildingTable table = rows.make_table();
  while (reader.read_record(row).value()) {
    accepted.push_back(rows.accepts(row));
    const std::size_t before = table.size();
    EXPECT_EQ(rows.parse(row, table), accepted.back());
    EXPECT_EQ(table.size(), before + (accepted.back() ? 1 : 0));
  }
  EXPECT_EQ(accepted, (std::vector<bool>{true, false, true}));
  // A dropped row leaves no trace: B3 follows B1 directly, with its own slots.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.building_id(1), "B3");
  EXPECT_EQ(slots(table[1]), nums({"-", "2"}));
  EXPECT_FALSE(table.monthly(1).has(1));
}

// The loader as it was before it read in chunks: the streaming reader, one record at a time.
Result<LoadedBuildings> load_serially(const std::string& text, const WideDialect& dialect) {
  std::istringstream in(text);
  std::string skipped;
  for (std::uint64_t i = 0; i < dialect.skip_lines; ++i)
    if (!std::getline(in, skipped)) break;
  // With two skipped lines the last argument is 3, the number of the line the reader starts on.
  CsvReader reader(in, dialect.delimiter, dialect.skip_lines + 1);
  // A header error goes back as it is, while a row error gains an outer message below, the same
  // split the Failures test expects of load_buildings.
  if (auto header = reader.read_header(); !header) return std::unexpected(header.error());
  const BuildingRowParser rows(reader.header(), dialect.decimal_comma);
  // The members are filled by position, so a change to the order of the fields in LoadedBuildings
  // has to be followed here. The issue counters need one entry per value column before parse() is
  // given them.
  LoadedBuildings loaded{rows.make_table(),
                         rows.value_columns(),
                         std::vector<CellIssues>(rows.value_columns().size()),
                         {},
                         {},
                         {}};
  CsvRecord row;
  for (;;) {
    auto got = reader.read_record(row);
    if (!got) return fail("Failed to read CSV record", std::move(got.error()));
    if (!*got) break;
    // The verdict can be ignored, as a refused row adds nothing to the table.
    rows.parse(row, loaded.buildings, &loaded.cell_issues);
  }
  // The Failures test expects a second message from load_buildings when there are rows but none
  // holds a number; this function gives only the first. A text compared with it therefore needs a
  // row with a number, no rows at all, or a read error.
  if (loaded.buildings.empty()) return fail("No valid building data found in CSV");
  return loaded;
}

// Everything a load gives, as text, so that two loads compare in one assertion.
std::string describe(const Result<LoadedBuildings>& loaded) {
  // A failure is compared by its whole chain, so wording and position must agree, not just the
  // fact of failing.
  if (!loaded) return fmt::format("failure: {}", fmt::join(loaded.error().chain(), " / "));
  std::string out = fmt::format("columns: {}\n", fmt::join(loaded->value_columns, ","));
  for (const CellIssues& c : loaded->cell_issues)
    out +=
        fmt::format("issues: {} {} '{}' {}\n", c.empty, c.not_numbers, c.first_text, c.first_line);
  for (const BuildingView b : loaded->buildings) {
    out += fmt::format("'{}'", b.building_id);
    // fmt prints a double in the shortest form that reads back as the same value, so even a
    // difference in the last bit shows, and -0 stays apart from 0.
    for (const double v : b.values) out += is_missing(v) ? " -" : fmt::format(" {}", v);
    out += '\n';
  }
  return out;
}

// Without OpenMP this does nothing, and the passes for 1 and 2 threads ask for the same thing.
void set_threads([[maybe_unused]] int threads) {
#if defined(_OPENMP)
  omp_set_num_threads(threads);
#endif
}

// Loads `text` in chunks of many sizes (a chunk of a few bytes puts a boundary at every
// place) on 1 and 2 threads, each against the serial load.
void expect_chunked_as_serial(const std::string& text, const WideDialect& dialect,
                              const std::string& name) {
  const std::string serial = describe(load_serially(text, dialect));
  for (const int threads : {1, 2}) {
    set_threads(threads);
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{64}, kLineChunkBytes}) {
      // A load consumes its stream, so each of the ten combinations (two thread counts, five chunk
      // sizes) gets a new one.
      std::istringstream in(text);
      EXPECT_EQ(describe(load_buildings(in, dialect, chunk)), serial)
          << name << ", chunks of " << chunk << " bytes, " << threads << " thread(s)";
    }
  }
  // Leaves the thread count at 2, whatever it was before, so tests that run later in the same
  // process start from that.
  set_threads(2);
}

// The texts put line ends, quotes and multi-byte characters where a boundary can cut them, and bad
// rows after good ones, so that errors must name the same position as the serial read. No result
// is spelled out here: a change that alters both loads alike passes this test, and only the tests
// with literal results can notice it.
TEST(BuildingLoaderTest, ChunkedLoadIsTheSerialLoad) {
  const WideDialect commas;
  const struct {
    const char* name;
    std::string text;
    WideDialect dialect;
  } cases[] = {
      {"line breaks in quoted fields",
       "building_id,Jan,Feb\n\"a\nb\",1,2\n\"c\r\nd\",\"3\",4\n\"e\"\"\n\"\"\",5,x\ng,6,\n",
       commas},
      {"CR LF line ends, last line without one", "building_id,Jan,Feb\r\nx,1,2\r\ny,3,4\r\nz,5,6",
       commas},
      {"CR line ends and empty lines", "building_id,Jan\r\rx,1\r\r\n\ny,2\r", commas},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "building_id,Jan\nq,1\n\"r\",2\n",
       commas},
      {"one line", "building_id,Jan,Feb", commas},
      {"one line with its end", "building_id,Jan,Feb\r\n", commas},
      {"one row without a line end", "building_id,Jan\nb,1", commas},
      {"gaps and text cells",
       "building_id,Jan,Feb,Note\na,,1,hello\nb,x,2,\"w,z\"\nc,3 kWh,,\nd,  ,y,\n", commas},
      {"quotes read leniently",
       "building_id,Jan,Feb\na\"b,1,2\n\"c\"d,3,4\n\"e\"\"\",5,\"6\"7\n\"open,8\n9,10\n", commas},
      {"short row after quoted line breaks", "building_id,Jan\n\"a\n\n\",1\nb,2\n\"c\r\n\"\n",
       commas},
      {"long row on a CR line", "building_id,Jan\ra,1\rb,2,3\r", commas},
      {"invalid UTF-8 after valid text",
       "building_id,Jan,Feb\n\xC3\xA9t\xC3\xA9,1,2\n\"x\ny\",3,\xC3\n", commas},
      {"UTF-8 sequence split by a delimiter", "building_id,Jan,Feb\na\xC3,\xA9,1\n", commas},
      {"header after skipped lines", "title\r\nunits;kWh\r\nbuilding_id;Jan;Feb\r\na;1,5;2\r\n",
       WideDialect{';', true, 2}},
      {"plain rows: repeated headers, an identifier column that holds values",
       "id,Jan,Jan,cluster_number,Feb\n1,2,3,4,5\n-0,,x,7,+.5\nc,\"8\",9,1,1e2\n", commas},
      {"plain rows, then a short one", "building_id,Jan,Feb\na,1,2\nb,3\nc,4,5\n", commas},
      {"plain rows, then a long one", "building_id,Jan,Feb\na,1,2\nb,3,4,5\n", commas},
      {"plain rows with semicolons", "building_id;Jan;Feb\na;1.5;2e1\nb;-0;x\nc;;\n",
       WideDialect{';', false, 0}},
      {"decimal commas in quoted fields", "building_id;Jan\n\"a\n\";\"1,25\"\nb;x\n",
       WideDialect{';', true, 0}},
  };
  for (const auto& c : cases) expect_chunked_as_serial(c.text, c.dialect, c.name);

  // The header's CR LF split between the header reader's buffer and the rest of the input.
  std::string header = "building_id,Jan,";
  // Fills the header up to kBufferSize - 1 bytes, so the CR is the last byte of a full buffer and
  // the LF the first one beyond it. The subtraction is unsigned and needs kBufferSize to be
  // greater than the 16 bytes already there.
  header.append(CsvReader::kBufferSize - 1 - header.size(), 'x');
  expect_chunked_as_serial(header + "\r\na,1,2\r\nb,,x\r\n", commas, "CR LF across the buffer");
}

TEST(BuildingLoaderTest, ChunkedLoadIsTheSerialLoadOnRandomText) {
  // Rows built from the cells and line ends that make boundaries hard: every seed is a file.
  const char* const cells[] = {"1",
                               "2.5",
                               "",
                               "x",
                               "\"q,\"\"\nq\"",
                               "\"a\"b",
                               "1\"2",
                               " ",
                               "\xC3\xA9",
                               "\"\r\"",
                               "\"7\"",
                               "-3e2",
                               "-0",
                               "+.5",
                               "1.5x",
                               "12345678901234567890",
                               "0.1",
                               "9007199254740993",
                               "inf",
                               "1 ",
                               "."};
  const char* const ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    // Unsigned 32-bit arithmetic wraps by definition and no library random source is used, so a
    // seed gives the same file on every run. The seed in a failure message is enough to rebuild
    // the text.
    std::uint32_t state = seed * 2654435761u;
    const auto next = [&](std::uint32_t below) {
      state = state * 1664525u + 1013904223u;
      // The low bits of a generator of this kind repeat after short cycles, so they are shifted
      // out before the remainder is taken.
      return (state >> 8) % below;
    };
    std::string text = "building_id,Jan,Feb\n";
    const std::uint32_t rows = 1 + next(30);
    for (std::uint32_t r = 0; r < rows; ++r) {
      // About one row in forty lacks a field, which makes the load fail there and brings error
      // positions into the comparison.
      const std::uint32_t fields = next(40) == 0 ? 2 : 3;
      for (std::uint32_t f = 0; f < fields; ++f) {
        if (f > 0) text += ',';
        text += cells[next(std::size(cells))];
      }
      // About half the files end without a line end. next(2) is drawn for the last row alone, as
      // || stops at a true left side; drawing it for other rows would change the text each seed
      // gives.
      if (r + 1 < rows || next(2) == 0) text += ends[next(std::size(ends))];
    }
    expect_chunked_as_serial(text, WideDialect{}, fmt::format("seed {}", seed));
  }
}

}  // namespace
}  // namespace tuq

namespace tuq {
namespace {

// A table divided among a group: every part keeps whole blocks from where its bytes begin, the
// parts in order are the whole table, and each part still has every identifier and cell count.
TEST(BuildingLoaderTest, DividedLoadKeepsOnePartOfTheRows) {
  std::string text = "building_id,01-2024,02-2024,note\n";
  constexpr std::size_t kRows = 5 * kShareBlockRows + 123;
  // The second month holds r * 2 in every row, so no row is dropped and a row's index in the whole
  // table equals its r. The gaps at multiples of 7 and the x at multiples of 5 give the issue
  // counters both empty and text cells to count.
  for (std::size_t r = 0; r < kRows; ++r)
    text += fmt::format("b{},{},{},{}\n", r, r % 7 == 0 ? std::string() : std::to_string(r), r * 2,
                        r % 5 == 0 ? "x" : "");
  std::istringstream whole_in(text);
  const auto whole = load_buildings(whole_in);
  ASSERT_TRUE(whole.has_value());
  for (const int parts : {1, 2, 3, 4, 9}) {
    // Chunks smaller than a part's bytes and larger, so that parts begin inside chunks too.
    for (const std::size_t chunk_bytes : {std::size_t{5000}, std::size_t{1} << 20}) {
      SCOPED_TRACE(fmt::format("{} parts, chunks of {} bytes", parts, chunk_bytes));
      // The number of rows held by the earlier parts, which is the index where the next part must
      // begin.
      std::size_t next = 0;
      for (int part = 0; part < parts; ++part) {
        std::istringstream in(text);
        const auto loaded = load_buildings(in, {}, chunk_bytes, RowDivision{part, parts});
        ASSERT_TRUE(loaded.has_value());
        const BuildingTable& rows = loaded->buildings;
        // One part is not a division: the flag stays false and the identifiers are read from
        // buildings, not all_ids, which is why ids is chosen below by the same test.
        EXPECT_EQ(loaded->share.divided, parts > 1);
        // rows() counts the whole table, even when this part holds few of its rows or none.
        EXPECT_EQ(loaded->rows(), kRows);
        EXPECT_EQ(loaded->share.first, next);
        // Up to four parts, each part's bytes hold a block's start.
        EXPECT_TRUE(parts > 4 || !rows.empty());
        // A part without rows is exempt: one that comes after the last row has first equal to
        // kRows, which need not be a multiple of the block size.
        if (!rows.empty()) {
          EXPECT_EQ(loaded->share.first % kShareBlockRows, 0u);
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
          ASSERT_EQ(rows.building_id(r), whole->buildings.building_id(next + r));
          ASSERT_EQ(slots(rows[r]), slots(whole->buildings[next + r]));
        }
        next += rows.size();
        const BuildingTable& ids = parts > 1 ? loaded->all_ids : loaded->buildings;
        ASSERT_EQ(ids.size(), kRows);
        EXPECT_EQ(ids.building_id(kRows - 1), whole->buildings.building_id(kRows - 1));
        // The counts must equal the whole table's, so a part has to account for cells in rows it
        // does not keep.
        for (std::size_t j = 0; j < loaded->cell_issues.size(); ++j) {
          EXPECT_EQ(loaded->cell_issues[j].empty, whole->cell_issues[j].empty);
          EXPECT_EQ(loaded->cell_issues[j].not_numbers, whole->cell_issues[j].not_numbers);
        }
      }
      // Together with the check that each part begins at next, this total shows that the parts
      // leave no gap and do not overlap.
      EXPECT_EQ(next, kRows);
    }
  }
}

}  // namespace
}  // namespace tuq
