#include "io/building_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/huge_pages.h"

namespace tuq {
namespace {

constexpr std::size_t kHugePage = kHugePageBytes;
constexpr std::size_t kCacheLine = 64;

std::size_t round_up(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

void copy_bytes(void* to, const void* from, std::size_t bytes) {
  if (bytes > 0) std::memcpy(to, from, bytes);
}

void fill_missing(double* slots, std::size_t count) { std::fill_n(slots, count, kMissing); }

}  // namespace

BuildingTable::Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

BuildingTable::Buffer& BuildingTable::Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

BuildingTable::Buffer::~Buffer() { std::free(data_); }

void BuildingTable::Buffer::reserve(std::size_t bytes, std::size_t used) {
  if (bytes <= capacity_) return;
  // Small tables (tests, short files) keep ordinary alignment rather than a 2 MiB block each.
  const std::size_t alignment = bytes >= kHugePage ? kHugePage : kCacheLine;
  const std::size_t size = round_up(bytes, alignment);
  auto* grown = static_cast<std::byte*>(std::aligned_alloc(alignment, size));
  if (grown == nullptr) throw std::bad_alloc();
  if (alignment == kHugePage) advise_huge_pages(grown, size);
  copy_bytes(grown, data_, used);
  std::free(data_);
  data_ = grown;
  capacity_ = size;
}

void BuildingTable::Buffer::ensure(std::size_t bytes, std::size_t used) {
  if (bytes <= capacity_) return;
  reserve(std::max({bytes, 2 * capacity_, std::size_t{4096}}), used);
}

BuildingTable::BuildingTable(std::span<const int> month_of_slot) : width_(month_of_slot.size()) {
  for (int m = 1; m <= 12; ++m) {
    for (std::size_t j = 0; j < month_of_slot.size(); ++j)
      if (month_of_slot[j] == m) months_.slots.push_back(static_cast<std::uint32_t>(j));
    months_.begin[m] = static_cast<std::uint32_t>(months_.slots.size());
  }
}

std::vector<int> BuildingTable::month_of_slot() const {
  std::vector<int> month(width_, 0);
  for (int m = 1; m <= 12; ++m)
    for (std::uint32_t i = months_.begin[m - 1]; i < months_.begin[m]; ++i)
      month[months_.slots[i]] = m;
  return month;
}

BuildingTable::BuildingTable(const BuildingTable& other)
    : width_(other.width_), months_(other.months_) {
  reserve(other.rows_, other.id_bytes_);
  copy_bytes(slots_.as<std::byte>(), other.slots_.as<std::byte>(),
             other.rows_ * width_ * sizeof(double));
  copy_bytes(id_ends_.as<std::byte>(), other.id_ends_.as<std::byte>(),
             other.rows_ * sizeof(std::uint64_t));
  copy_bytes(ids_.as<std::byte>(), other.ids_.as<std::byte>(), other.id_bytes_);
  rows_ = other.rows_;
  id_bytes_ = other.id_bytes_;
}

BuildingTable& BuildingTable::operator=(const BuildingTable& other) {
  if (this != &other) *this = BuildingTable(other);
  return *this;
}

BuildingTable::BuildingTable(BuildingTable&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      rows_(std::exchange(other.rows_, 0)),
      id_bytes_(std::exchange(other.id_bytes_, 0)),
      months_(std::exchange(other.months_, MonthLayout{})),
      slots_(std::move(other.slots_)),
      ids_(std::move(other.ids_)),
      id_ends_(std::move(other.id_ends_)) {}

BuildingTable& BuildingTable::operator=(BuildingTable&& other) noexcept {
  if (this != &other) {
    width_ = std::exchange(other.width_, 0);
    rows_ = std::exchange(other.rows_, 0);
    id_bytes_ = std::exchange(other.id_bytes_, 0);
    months_ = std::exchange(other.months_, MonthLayout{});
    slots_ = std::move(other.slots_);
    ids_ = std::move(other.ids_);
    id_ends_ = std::move(other.id_ends_);
  }
  return *this;
}

void BuildingTable::reserve(std::size_t rows, std::size_t id_bytes) {
  slots_.reserve(rows * width_ * sizeof(double), rows_ * width_ * sizeof(double));
  id_ends_.reserve(rows * sizeof(std::uint64_t), rows_ * sizeof(std::uint64_t));
  ids_.reserve(id_bytes, id_bytes_);
}

std::array<std::span<std::byte>, 3> BuildingTable::reserved_bytes(std::size_t from_row,
                                                                  std::size_t rows,
                                                                  std::size_t from_id,
                                                                  std::size_t id_bytes) const {
  const auto part = [](const Buffer& buffer, std::size_t unit, std::size_t from, std::size_t to) {
    if (to <= from) return std::span<std::byte>();
    return std::span<std::byte>(buffer.as<std::byte>() + from * unit, (to - from) * unit);
  };
  return {part(slots_, width_ * sizeof(double), from_row, rows),
          part(id_ends_, sizeof(std::uint64_t), from_row, rows), part(ids_, 1, from_id, id_bytes)};
}

void BuildingTable::ensure_rows(std::size_t rows) {
  slots_.ensure(rows * width_ * sizeof(double), rows_ * width_ * sizeof(double));
  id_ends_.ensure(rows * sizeof(std::uint64_t), rows_ * sizeof(std::uint64_t));
}

std::span<double> BuildingTable::open_row() {
  ensure_rows(rows_ + 1);
  double* row = slots_.as<double>() + rows_ * width_;
  fill_missing(row, width_);
  return {row, width_};
}

void BuildingTable::commit_row(std::string_view id) {
  ids_.ensure(id_bytes_ + id.size(), id_bytes_);
  copy_bytes(ids_.as<char>() + id_bytes_, id.data(), id.size());
  id_bytes_ += id.size();
  id_ends_.as<std::uint64_t>()[rows_] = id_bytes_;
  ++rows_;
}

void BuildingTable::make_room(std::size_t rows, std::size_t id_bytes) {
  ensure_rows(rows_ + rows);
  ids_.ensure(id_bytes_ + id_bytes, id_bytes_);
  rows_ += rows;
  id_bytes_ += id_bytes;
}

void BuildingTable::fill_room(const BuildingTable& rows, std::size_t at, std::size_t id_at) {
  fill_room(rows, at, id_at, 0, rows.rows_);
}

void BuildingTable::fill_room(const BuildingTable& rows, std::size_t at, std::size_t id_at,
                              std::size_t first, std::size_t count) {
  if (count == 0) return;
  copy_bytes(slots_.as<double>() + at * width_, rows.slots_.as<double>() + first * rows.width_,
             count * width_ * sizeof(double));
  const auto* from = rows.id_ends_.as<std::uint64_t>();
  const std::uint64_t from_at = first == 0 ? 0 : from[first - 1];
  copy_bytes(ids_.as<char>() + id_at, rows.ids_.as<char>() + from_at, rows.id_bytes(first, count));
  auto* to = id_ends_.as<std::uint64_t>() + at;
  for (std::size_t r = 0; r < count; ++r) to[r] = from[first + r] - from_at + id_at;
}

void BuildingTable::append(const BuildingTable& rows) {
  const std::size_t at = rows_, id_at = id_bytes_;
  make_room(rows.rows_, rows.id_bytes_);
  fill_room(rows, at, id_at);
}

}  // namespace tuq
