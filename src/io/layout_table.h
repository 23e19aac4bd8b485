#pragma once
// The input layouts in one table: the word --layout takes, what a row holds, whether the rows
// are meter readings, the columns of readings the layout lets the user name, and its reader.
// The command line builds its words, help and messages from the table, so a new layout is a
// row here and a reader beside the others.

#include <array>
#include <cstddef>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace tuq {

// wide: one building a row, months in columns. long: one reading a row (id, time, value).
// slots: one building-day a row, one column per time of day. columns: one time a row, one
// column per building.
enum class Layout { Wide, Long, Slots, Columns };
inline constexpr Layout kDefaultLayout = Layout::Wide;

// The options that name a column of readings (--id, --time, --value, --date); when one is not
// given, each reader falls back to its own position for it.
enum class ReadingColumn { Id, Time, Value, Date };
inline constexpr std::size_t kReadingColumns = 4;

struct ReadingColumnOption {
  ReadingColumn column;
  std::string_view flag;  // "--id"
  std::string_view help;  // which layouts take it, and its default in each
};
// In the order the command line declares them.
std::span<const ReadingColumnOption> reading_column_options();

struct ReadOptions;
class ReadingTotals;
// Adds every reading of the stream to the totals; fails naming the cause and the line.
using ReadingReader = Status (*)(std::istream& input, const ReadOptions& options,
                                 ReadingTotals& totals);

struct LayoutEntry {
  Layout layout;
  std::string_view word;  // as --layout takes it
  std::string_view rows;  // what a row holds, for the help of --layout
  // Null for the wide layout, whose rows are buildings; otherwise the rows are meter readings.
  ReadingReader read_readings;
  std::array<bool, kReadingColumns> takes{};  // by ReadingColumn
  // Whether a file of the layout can come without a header (--no-header): the others name
  // their buildings or times of day in it.
  bool headerless = false;
};

// Every layout, the default first.
std::span<const LayoutEntry> layout_table();
const LayoutEntry& layout_entry(Layout layout);
// nullopt for a word that names no layout.
std::optional<Layout> layout_named(std::string_view word);
bool reads_readings(Layout layout);

// The words of every layout, in table order.
std::vector<std::string> layout_words();
// The help of --layout: every word with what its rows hold.
std::string layout_help();
// The layouts of meter readings for messages: "long, slots or columns".
std::string readings_layout_words();
// The layouts that take `column`: "long and slots".
std::string layouts_taking(ReadingColumn column);
// The layouts that read a file without a header: "long".
std::string headerless_layouts();

}  // namespace tuq
