#pragma once
// All accepted buildings of a run, stored contiguously: identifiers in one character arena
// plus end offsets, and the value slots as one row-major array of doubles (NaN = missing). A
// million buildings then cost a handful of large allocations instead of one per building.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace tuq {

inline constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// A value slot holds a finite number, or NaN when the cell did not parse. Parsed
// infinities and NaN are stored as 0.0, so NaN never stands for a real reading.
inline bool is_missing(double value) { return std::isnan(value); }

// Where a row keeps its month values: month m reads the row slots
// slots[begin[m - 1]] .. slots[begin[m] - 1], and the last present one of them is the value.
struct MonthLayout {
  std::array<std::uint32_t, 13> begin{};
  std::vector<std::uint32_t> slots;
};

// A building's twelve months (absent = no value), read-only; valid while its table is unchanged.
class MonthlyView {
 public:
  MonthlyView(const double* row, const MonthLayout* layout) : row_(row), layout_(layout) {}

  bool has(int month) const { return !is_missing(get(month)); }
  // The month's value, NaN when absent.
  double get(int month) const {
    for (std::uint32_t i = layout_->begin[month]; i-- > layout_->begin[month - 1];)
      if (const double v = row_[layout_->slots[i]]; !is_missing(v)) return v;
    return kMissing;
  }

 private:
  const double* row_;
  const MonthLayout* layout_;
};

// One row seen through the table; valid while the table is unchanged.
struct BuildingView {
  std::string_view building_id;
  std::span<const double> values;
  MonthlyView monthly_values;
};

// A row's months are read from its value slots: the month columns of the input define them.
class BuildingTable {
 public:
  // An empty table of rows with one value slot per entry of `month_of_slot`; month m of a row
  // is the last present slot whose entry is m (1..12; 0 = not a month).
  explicit BuildingTable(std::span<const int> month_of_slot);
  BuildingTable() = default;

  BuildingTable(const BuildingTable& other);
  BuildingTable& operator=(const BuildingTable& other);
  // A moved-from table is empty.
  BuildingTable(BuildingTable&& other) noexcept;
  BuildingTable& operator=(BuildingTable&& other) noexcept;
  ~BuildingTable() = default;

  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  std::size_t width() const { return width_; }

  std::string_view building_id(std::size_t row) const {
    const auto* ends = id_ends_.as<std::uint64_t>();
    const std::uint64_t begin = row == 0 ? 0 : ends[row - 1];
    return {ids_.as<char>() + begin, static_cast<std::size_t>(ends[row] - begin)};
  }
  std::span<const double> values(std::size_t row) const { return {row_data(row), width_}; }
  // Slot j of `row`; requires j < width().
  double value(std::size_t row, std::size_t j) const { return row_data(row)[j]; }
  MonthlyView monthly(std::size_t row) const { return MonthlyView(row_data(row), &months_); }
  // Per value slot, its month 1..12, or 0 for a slot that is not a month.
  std::vector<int> month_of_slot() const;
  BuildingView operator[](std::size_t row) const {
    return {building_id(row), values(row), monthly(row)};
  }
  // Row r's value slots start at value_data() + r * width().
  const double* value_data() const { return slots_.as<double>(); }

  // Makes room for `rows` rows in total and `id_bytes` identifier bytes in total, so that
  // filling up to that point never moves the arrays.
  void reserve(std::size_t rows, std::size_t id_bytes = 0);

  // The bytes of the arrays that rows [from_row, rows) and identifier bytes [from_id, id_bytes)
  // take, for faulting them in ahead of the filling (populate_pages). reserve() must have made
  // room for them; the spans stay valid until the arrays move (reserve, or a make_room past the
  // reservation).
  std::array<std::span<std::byte>, 3> reserved_bytes(std::size_t from_row, std::size_t rows,
                                                     std::size_t from_id,
                                                     std::size_t id_bytes) const;

  // Opens row size() with its width() slots missing. It becomes a row only through
  // commit_row(); until then the next open_row() hands out the same slots again.
  std::span<double> open_row();
  // Adds the opened row under `id`.
  void commit_row(std::string_view id);

  // Adds the rows of `rows`, a table of the same slots, after this table's rows.
  void append(const BuildingTable& rows);
  // The same in two steps, so that several threads can do the copying (and so touch the fresh
  // memory) at once: make_room adds `rows` rows and `id_bytes` identifier bytes after this
  // table's rows, unset until fill_room copies a table of that many rows into them from row
  // `at` (what size() was before make_room) and identifier byte `id_at`. make_room may move the
  // arrays: it must not run beside a fill_room, nor while any room made before is still unset.
  void make_room(std::size_t rows, std::size_t id_bytes);
  void fill_room(const BuildingTable& rows, std::size_t at, std::size_t id_at);
  // The same for rows [first, first + count) of `rows` only. A table without value slots
  // (width 0) takes only the identifiers of a table of any width.
  void fill_room(const BuildingTable& rows, std::size_t at, std::size_t id_at, std::size_t first,
                 std::size_t count);
  // Identifier bytes of rows [first, first + count).
  std::size_t id_bytes(std::size_t first, std::size_t count) const {
    const auto* ends = id_ends_.as<std::uint64_t>();
    if (count == 0) return 0;
    return static_cast<std::size_t>(ends[first + count - 1] - (first == 0 ? 0 : ends[first - 1]));
  }
  // Removes every row, keeping the memory for the next rows.
  void clear() { rows_ = id_bytes_ = 0; }
  // Identifier bytes of all rows together.
  std::size_t id_bytes() const { return id_bytes_; }

  class Iterator {
   public:
    using value_type = BuildingView;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const BuildingTable* table, std::size_t row) : table_(table), row_(row) {}
    BuildingView operator*() const { return (*table_)[row_]; }
    Iterator& operator++() {
      ++row_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++row_;
      return before;
    }
    bool operator==(const Iterator& other) const { return row_ == other.row_; }

   private:
    const BuildingTable* table_ = nullptr;
    std::size_t row_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, rows_}; }

 private:
  // Raw bytes for one of the big arrays. Large blocks are 2 MiB aligned and advised for huge
  // pages: page faults, not copying, dominate the cost of filling hundreds of megabytes.
  class Buffer {
   public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    template <typename T>
    T* as() const {
      return reinterpret_cast<T*>(data_);
    }
    // Grows to at least `bytes` of capacity keeping the first `used` bytes.
    void reserve(std::size_t bytes, std::size_t used);
    // Ensures room for `bytes`, growing geometrically.
    void ensure(std::size_t bytes, std::size_t used);

   private:
    std::byte* data_ = nullptr;
    std::size_t capacity_ = 0;
  };

  const double* row_data(std::size_t row) const { return slots_.as<double>() + row * width_; }
  void ensure_rows(std::size_t rows);

  std::size_t width_ = 0;
  std::size_t rows_ = 0;
  std::size_t id_bytes_ = 0;
  MonthLayout months_;
  Buffer slots_;    // rows x width_ doubles
  Buffer ids_;      // identifier characters, back to back
  Buffer id_ends_;  // per row, the end offset of its identifier in ids_ (std::uint64_t)
};

}  // namespace tuq
