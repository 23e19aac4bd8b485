/*
 * Holds the fixed table of input layouts and the functions that answer questions from it. Lookups
 * by value or by word scan the rows in order, and the help and message texts are built by
 * collecting the words of the rows that pass a test and joining them. Nothing here changes at run
 * time, so calls need no order, and the returned spans and references stay valid for the whole
 * run.
 */
#include "io/layout_table.h"

#include <fmt/format.h>

#include <iterator>

#include "io/reading_readers.h"

namespace tuq {
namespace {

// These arrays are indexed by the numeric value of ReadingColumn, so their order must follow that
// enum: Id, Time, Value, Date.
constexpr std::array<bool, kReadingColumns> kTakesNone{};
//                                           Id     Time   Value  Date
constexpr std::array<bool, kReadingColumns> kLongTakes{true, true, true, false};
constexpr std::array<bool, kReadingColumns> kSlotsTakes{true, false, false, true};
constexpr std::array<bool, kReadingColumns> kColumnsTakes{false, true, false, false};

// The first row doubles as the fallback of layout_entry, and row order is the order of words in
// help and messages. Rows that leave out the last member get headerless = false.
const LayoutEntry kLayouts[] = {
    {Layout::Wide, "wide", "one building a row, months in columns", nullptr, kTakesNone},
    {Layout::Long, "long", "one reading a row", read_long, kLongTakes, true},
    {Layout::Slots, "slots", "one building-day a row, a column per time of day", read_slots,
     kSlotsTakes},
    {Layout::Columns, "columns", "one time a row, a column per building", read_columns,
     kColumnsTakes},
};

constexpr ReadingColumnOption kColumnOptions[] = {
    {ReadingColumn::Id, "--id",
     "Column of the building id (long, slots; default: the first column)"},
    {ReadingColumn::Time, "--time",
     "Column of the reading's time (long: default the second column; columns: default the "
     "first); give it once a column for a time split over columns (year, month; date, time)"},
    {ReadingColumn::Value, "--value", "Column of the reading in kWh (long; default: the last)"},
    {ReadingColumn::Date, "--date", "Column of the day (slots; default: the second column)"},
};

// Checks the count only; a repeated column would still compile.
static_assert(std::size(kColumnOptions) == kReadingColumns, "one option a reading column");

// "a, b or c" (`last` "or"), "a and b" (`last` "and"), "a".
std::string listed(const std::vector<std::string>& words, std::string_view last) {
  // The separator goes before each word but the first. With three words, i = 1 adds a comma and i
  // = 2, where i + 1 equals the size, adds `last`. An empty list gives an empty text.
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? fmt::format(" {} ", last) : std::string(", ");
    text += words[i];
  }
  return text;
}

}  // namespace

std::span<const ReadingColumnOption> reading_column_options() { return kColumnOptions; }

std::span<const LayoutEntry> layout_table() { return kLayouts; }

// Returns a reference into the static table, never a copy. A value that matches no row gets the
// first one, wide.
const LayoutEntry& layout_entry(Layout layout) {
  for (const LayoutEntry& entry : kLayouts)
    if (entry.layout == layout) return entry;
  return kLayouts[0];
}

// The match is exact, so case and surrounding spaces count.
std::optional<Layout> layout_named(std::string_view word) {
  for (const LayoutEntry& entry : kLayouts)
    if (entry.word == word) return entry.layout;
  return std::nullopt;
}

bool reads_readings(Layout layout) { return layout_entry(layout).read_readings != nullptr; }

std::vector<std::string> layout_words() {
  std::vector<std::string> words;
  for (const LayoutEntry& entry : kLayouts) words.emplace_back(entry.word);
  return words;
}

std::string layout_help() {
  std::vector<std::string> described;
  for (const LayoutEntry& entry : kLayouts)
    described.push_back(fmt::format("{} ({})", entry.word, entry.rows));
  return "How the input holds the data: " + listed(described, "or");
}

std::string readings_layout_words() {
  std::vector<std::string> words;
  for (const LayoutEntry& entry : kLayouts)
    if (entry.read_readings) words.emplace_back(entry.word);
  return listed(words, "or");
}

// The cast turns the enum value into the index of `takes`; Time, for example, gives "long and
// columns".
std::string layouts_taking(ReadingColumn column) {
  std::vector<std::string> words;
  for (const LayoutEntry& entry : kLayouts)
    if (entry.takes[static_cast<std::size_t>(column)]) words.emplace_back(entry.word);
  return listed(words, "and");
}

std::string headerless_layouts() {
  std::vector<std::string> words;
  for (const LayoutEntry& entry : kLayouts)
    if (entry.headerless) words.emplace_back(entry.word);
  return listed(words, "and");
}

}  // namespace tuq
