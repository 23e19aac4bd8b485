// The wide layout: one building a row, months (or other values) in columns. The rows are read
// by the building loader; this adds what the rows say about the file as a whole.

#include "io/wide_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "io/timestamp.h"

namespace tuq {
namespace {

// Whether an identifier reads as a date or a time: ISO text, or digits around '/', '.' or '-'
// in three groups ("31/01/2024", "1.3.2024 00:30").
bool looks_like_time(std::string_view id) {
  if (parse_iso_timestamp(id)) return true;
  int groups = 0;
  std::size_t i = 0;
  char separator = 0;
  while (groups < 3) {
    const std::size_t start = i;
    while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
    if (i == start || i - start > 4) return false;
    if (++groups == 3) break;
    if (i == id.size() || (id[i] != '/' && id[i] != '.' && id[i] != '-')) return false;
    if (separator != 0 && id[i] != separator) return false;
    separator = id[i++];
  }
  return i == id.size() || id[i] == ' ' || id[i] == 'T';
}

struct RepeatedIds {
  std::uint64_t rows = 0;     // rows whose identifier an earlier row has
  std::size_t first_row = 0;  // the first of them, when there is one
};

RepeatedIds find_repeated_ids(const BuildingTable& buildings) {
  // Sorting one 8-byte key a row (hash bits above, row number below) costs far less memory
  // than a hash set of the identifiers. The keys are first spread into buckets by the hash's
  // top bits, so that the threads sort small buckets that stay in cache. Equal identifiers
  // always share a key's hash bits; rows that share them by chance are told apart by their
  // text, so the answer does not depend on the hash, the buckets or the threads.
  constexpr int kBucketBits = 12;
  constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
  constexpr std::size_t kRanges = 16;
  const std::size_t n = buildings.size();
  const int row_bits = std::max(1, static_cast<int>(std::bit_width(n)));
  const std::uint64_t row_mask = (std::uint64_t{1} << row_bits) - 1;
  const auto hash_of = [&](std::size_t r) -> std::uint64_t {
    return std::hash<std::string_view>{}(buildings.building_id(r));
  };
  const auto bucket_of = [](std::uint64_t hash) {
    return static_cast<std::size_t>(hash >> (64 - kBucketBits));
  };
  // The hash bits below the bucket's, then the row: keys sort by hash, then by row.
  const auto key_of = [&](std::uint64_t hash, std::size_t r) {
    return ((hash << kBucketBits) & ~row_mask) | static_cast<std::uint64_t>(r);
  };
  const auto range_begin = [&](std::size_t range) { return n * range / kRanges; };

  // counts[range][bucket], then where that range's rows of the bucket go.
  std::vector<std::size_t> counts(kRanges * kBuckets, 0);
#pragma omp parallel for schedule(static)
  for (std::size_t range = 0; range < kRanges; ++range)
    for (std::size_t r = range_begin(range); r < range_begin(range + 1); ++r)
      ++counts[range * kBuckets + bucket_of(hash_of(r))];
  std::vector<std::size_t> bucket_begin(kBuckets + 1, 0);
  std::size_t at = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    bucket_begin[b] = at;
    for (std::size_t range = 0; range < kRanges; ++range) {
      const std::size_t count = counts[range * kBuckets + b];
      counts[range * kBuckets + b] = at;
      at += count;
    }
  }
  bucket_begin[kBuckets] = at;
  std::vector<std::uint64_t> keys(n);
#pragma omp parallel for schedule(static)
  for (std::size_t range = 0; range < kRanges; ++range) {
    for (std::size_t r = range_begin(range); r < range_begin(range + 1); ++r) {
      const std::uint64_t hash = hash_of(r);
      keys[counts[range * kBuckets + bucket_of(hash)]++] = key_of(hash, r);
    }
  }

  std::vector<RepeatedIds> found(kBuckets, RepeatedIds{0, n});
#pragma omp parallel for schedule(dynamic, 64)
  for (std::size_t b = 0; b < kBuckets; ++b) {
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(bucket_begin[b]);
    const auto last = keys.begin() + static_cast<std::ptrdiff_t>(bucket_begin[b + 1]);
    std::sort(first, last);
    RepeatedIds& here = found[b];
    const auto row = [&](std::uint64_t key) { return static_cast<std::size_t>(key & row_mask); };
    for (auto i = first; i != last;) {
      auto group_end = i + 1;
      while (group_end != last && (*group_end & ~row_mask) == (*i & ~row_mask)) ++group_end;
      // Rows of one hash in row order: a row repeats an id when an earlier one has it (almost
      // always the run's first; anything else is a hash collision).
      for (auto j = i + 1; j != group_end; ++j) {
        const std::string_view id = buildings.building_id(row(*j));
        for (auto k = i; k != j; ++k) {
          if (buildings.building_id(row(*k)) != id) continue;
          ++here.rows;
          here.first_row = std::min(here.first_row, row(*j));
          break;
        }
      }
      i = group_end;
    }
  }
  RepeatedIds all{0, n};
  for (const RepeatedIds& bucket : found) {
    all.rows += bucket.rows;
    all.first_row = std::min(all.first_row, bucket.first_row);
  }
  return all;
}

// What the rows of a wide file say about the file: identifiers that are times mean that a row
// is a time, not a building, and fail the run (a table of times clustered as buildings is an
// answer to nothing); repeated identifiers that a row may be a reading, and are warned about.
Status check_wide_rows(const BuildingTable& buildings) {
  if (buildings.empty()) return {};
  if (looks_like_time(buildings.building_id(0)) &&
      looks_like_time(buildings.building_id(buildings.size() - 1)))
    return fail(fmt::format(
        "The first column holds times, not building ids (first: '{}'): a row is a time. Read "
        "one time a row with a column per building with --layout columns, or one reading a "
        "row with --layout long",
        buildings.building_id(0)));
  const RepeatedIds repeats = find_repeated_ids(buildings);
  const std::uint64_t repeated = repeats.rows;
  const std::size_t first_row = repeats.first_row;
  const std::string_view first =
      repeated > 0 ? buildings.building_id(first_row) : std::string_view();
  if (repeated > 0)
    log::warn(
        "{} row(s) repeat a building id of an earlier row (first: '{}'): if a row is one "
        "reading, not one building, see --layout long",
        repeated, first);
  return {};
}

}  // namespace

Result<LoadedBuildings> read_wide(std::istream& input, const ReadOptions& options,
                                  std::optional<RowDivision> division) {
  if (options.filter) return fail("--filter applies to meter readings");
  auto loaded = load_buildings(
      input, WideDialect{options.delimiter, options.decimal_comma, options.skip_lines},
      kLineChunkBytes, division);
  if (!loaded) return loaded;
  // Divided, every process has read every identifier for the checks; after them each keeps
  // its own rows' only.
  if (Status checked = check_wide_rows(loaded->share.divided ? loaded->all_ids : loaded->buildings);
      !checked)
    return std::unexpected(std::move(checked.error()));
  loaded->all_ids = BuildingTable();
  if (division && loaded->share.divided)
    log::emit(log::Level::Debug, log::kApiTarget, "Process {} of {} holds rows {} to {} of {}",
              division->part, division->parts, loaded->share.first,
              loaded->share.first + loaded->buildings.size(), loaded->share.total);
  return loaded;
}

}  // namespace tuq
