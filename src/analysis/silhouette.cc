#include "analysis/silhouette.h"

#include <Eigen/Core>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <utility>

#include "analysis/multiversion.h"
#include "analysis/parallel_work.h"
#include "analysis/silhouette_internal.h"
#include "core/huge_pages.h"
#include "core/process_group.h"
#include "core/progress.h"
#include "core/vector_level.h"

namespace tuq {
namespace {

// A sum of distances from one row to a cluster runs over 8 lanes: the cluster's member t goes
// to lane (t - first member) mod 8, each lane adds its members in order, and the lanes are
// combined in a fixed tree. The sum is then the same whatever vector width or thread count does
// the work, and every path below keeps exactly this order.
constexpr std::size_t kLanes = 8;

double add_lanes(const double* lanes) {
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
         ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// Eight doubles, one per lane: one register with AVX-512, two with AVX2, four with SSE2.
typedef double Group __attribute__((vector_size(64)));
typedef std::int64_t GroupBits __attribute__((vector_size(64)));

// By reference: a 64-byte vector returned by value would change the ABI between the clones.
void load(Group& to, const double* from) { std::memcpy(&to, from, sizeof to); }

void store(double* to, const Group& v) { std::memcpy(to, &v, sizeof v); }

struct FreeDoubles {
  void operator()(double* data) const { std::free(data); }
};
using Doubles = std::unique_ptr<double[], FreeDoubles>;

// Zeroed doubles on a cache-line boundary, advised for huge pages.
Doubles zeroed_doubles(std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(64, (count * sizeof(double) + 63) / 64 * 64);
  auto* data = static_cast<double*>(std::aligned_alloc(64, bytes));
  if (data == nullptr) throw std::bad_alloc();
  advise_huge_pages(data, bytes);
  std::memset(data, 0, bytes);
  return Doubles(data);
}

// The rows grouped by cluster, so that each cluster is one contiguous range, as a column-major
// copy padded with zero rows to a multiple of 8 so that whole groups of 8 can be read past the
// last row.
struct GroupedRows {
  std::size_t rows = 0, padded = 0, dims = 0;
  std::vector<std::size_t> start;     // cluster c is grouped rows [start[c], start[c + 1])
  std::vector<std::size_t> cluster;   // per grouped row
  std::vector<std::size_t> original;  // per grouped row, its row in the data
  Doubles values;                     // column j from values[j * padded]

  std::size_t clusters() const { return start.size() - 1; }
  std::size_t lane(std::size_t row) const { return (row - start[cluster[row]]) % kLanes; }
  const double* column(std::size_t j) const { return values.get() + j * padded; }
};

GroupedRows group_rows(const FeatureMatrixView& data, const std::vector<std::uint64_t>& labels) {
  GroupedRows grouped;
  const std::size_t n = data.rows(), m = data.cols();
  grouped.rows = n;
  grouped.dims = m;
  grouped.padded = (n + kLanes - 1) / kLanes * kLanes;
  // Compact cluster ids in label order.
  std::map<std::uint64_t, std::size_t> id_of;
  for (std::uint64_t label : labels) id_of.emplace(label, 0);
  std::size_t next = 0;
  for (auto& [label, id] : id_of) id = next++;
  std::vector<std::size_t> cluster_of_row(n);
  grouped.start.assign(id_of.size() + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    cluster_of_row[i] = id_of[labels[i]];
    ++grouped.start[cluster_of_row[i] + 1];
  }
  std::partial_sum(grouped.start.begin(), grouped.start.end(), grouped.start.begin());
  grouped.cluster.resize(n);
  grouped.original.resize(n);
  grouped.values = zeroed_doubles(grouped.padded * m);
  std::vector<std::size_t> fill(grouped.start.begin(), grouped.start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = fill[cluster_of_row[i]]++;
    grouped.cluster[row] = cluster_of_row[i];
    grouped.original[row] = i;
    for (std::size_t j = 0; j < m; ++j) grouped.values[j * grouped.padded + row] = data(i, j);
  }
  return grouped;
}

// Partial sums of distances, 8 lanes per row and cluster. Lane l of row r's sum over cluster c
// is lane(c, l)[r - first]: the rows of one (cluster, lane) are contiguous, so that one row's
// distances to 8 consecutive partners add to the partners' sums as one vector.
struct LaneSums {
  double* base;
  std::size_t stride;  // rows held
  std::size_t first;   // first row held
  double* lane(std::size_t c, std::size_t l) const { return base + (c * kLanes + l) * stride; }
  double& at(std::size_t c, std::size_t l, std::size_t row) const {
    return lane(c, l)[row - first];
  }
};

// The square roots of a group in the width of each path, and how many rows a pass takes
// together against each group of 8 partners, sharing the partners' loads. With AVX2 four rows
// spill some sums to the stack and still beat two (about 10 %): the square roots bound it.
struct BaselineWidth {
  static constexpr std::size_t kRows = 4;
  static void sqrt(Group& g) {
    for (std::size_t k = 0; k < kLanes; ++k) g[k] = std::sqrt(g[k]);
  }
};
#if defined(__x86_64__)
struct Avx2Width {
  static constexpr std::size_t kRows = 4;
  [[gnu::target("avx2")]] static void sqrt(Group& g) {
    __m256d half[2];
    std::memcpy(half, &g, sizeof half);
    half[0] = _mm256_sqrt_pd(half[0]);
    half[1] = _mm256_sqrt_pd(half[1]);
    std::memcpy(&g, half, sizeof half);
  }
};
// The element-wise square roots compile to one 8-wide instruction at this width.
struct Avx512Width : BaselineWidth {};
#endif

// Distances from Width::kRows rows (column j of row r at x[j * kRows + r]) to grouped rows
// [t, t + 8). The squares add in column order, as in every path here; which side is
// subtracted from which does not matter, as a - b is exactly -(b - a).
template <std::size_t Dims, class Width>
[[gnu::always_inline]] inline void group_distances(const GroupedRows& grouped, const double* x,
                                                   std::size_t t, Group* out) {
  constexpr std::size_t kRows = Width::kRows;
  const std::size_t dims = Dims != 0 ? Dims : grouped.dims;
  Group squares[kRows] = {};
  for (std::size_t j = 0; j < dims; ++j) {
    Group y;
    load(y, grouped.column(j) + t);
    for (std::size_t r = 0; r < kRows; ++r) {
      const Group diff = y - x[j * kRows + r];
      squares[r] += diff * diff;
    }
  }
  for (std::size_t r = 0; r < kRows; ++r) {
    out[r] = squares[r];
    Width::sqrt(out[r]);
  }
}

// One tile of pairs: rows [i0, i1) against partners [t0, t1). Row i's distances go to its
// sums in `own` in increasing partner order; with `partners`, each distance also goes to the
// partner's sums, which receive the rows in increasing order. A diagonal tile (one block on
// both sides) takes each pair once: row i sees partners t >= i (itself too, as a pass over
// the whole cluster would), the partner side only t > i. How many rows a pass takes does not
// change any sum's order, so every width gives the same bits.
template <std::size_t Dims, class Width>
[[gnu::always_inline]] inline void pair_tile_body(const GroupedRows& grouped, const LaneSums& own,
                                                  const LaneSums* partners, std::size_t i0,
                                                  std::size_t i1, std::size_t t0, std::size_t t1,
                                                  bool diagonal) {
  constexpr std::size_t kRows = Width::kRows;
  const std::size_t dims = Dims != 0 ? Dims : grouped.dims;
  std::vector<double> x(std::max<std::size_t>(1, dims) * kRows);
  for (std::size_t ib = i0; ib < i1; ib += kRows) {
    const std::size_t rows = std::min(kRows, i1 - ib);
    // The padding keeps rows ib..ib+kRows-1 readable past the last row.
    for (std::size_t j = 0; j < dims; ++j)
      for (std::size_t r = 0; r < kRows; ++r) x[j * kRows + r] = grouped.column(j)[ib + r];

    std::size_t from = t0;
    if (diagonal) {
      // Pairs inside the pass, one at a time, so that the rows' own sums are complete up to
      // the pass's end before the groups below are added to them.
      for (std::size_t a = 0; a < rows; ++a) {
        const std::size_t i = ib + a;
        for (std::size_t b = a; b < rows; ++b) {
          const std::size_t t = ib + b;
          double squares = 0.0;
          for (std::size_t j = 0; j < dims; ++j) {
            const double diff = grouped.column(j)[t] - grouped.column(j)[i];
            squares += diff * diff;
          }
          const double d = std::sqrt(squares);
          own.at(grouped.cluster[t], grouped.lane(t), i) += d;
          if (partners != nullptr && b > a)
            partners->at(grouped.cluster[i], grouped.lane(i), t) += d;
        }
      }
      from = ib + rows;
    }
    if (from >= t1) continue;

    // The partner side holds every row (first == 0), indexed by the partner directly.
    double* partner_sums[kRows] = {};
    if (partners != nullptr)
      for (std::size_t r = 0; r < rows; ++r)
        partner_sums[r] = partners->lane(grouped.cluster[ib + r], grouped.lane(ib + r));

    for (std::size_t c = grouped.cluster[from]; c < grouped.clusters() && grouped.start[c] < t1;
         ++c) {
      const std::size_t s0 = std::max(from, grouped.start[c]);
      const std::size_t s1 = std::min(t1, grouped.start[c + 1]);
      // Partner t of an 8-aligned group sits at position t mod 8; its lane is
      // (t - start) mod 8 = (position + shift) mod 8.
      const std::size_t shift = (kLanes - grouped.start[c] % kLanes) % kLanes;
      Group sums[kRows] = {};
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < kLanes; ++k)
          sums[r][k] = own.at(c, (k + shift) % kLanes, ib + r);
      for (std::size_t t = s0 / kLanes * kLanes; t < s1; t += kLanes) {
        Group d[kRows];
        group_distances<Dims, Width>(grouped, x.data(), t, d);
        if (t >= s0 && t + kLanes <= s1) {
          for (std::size_t r = 0; r < kRows; ++r) sums[r] += d[r];
          if (partners != nullptr)
            for (std::size_t r = 0; r < rows; ++r) {
              Group sum;
              load(sum, partner_sums[r] + t);
              store(partner_sums[r] + t, sum + d[r]);
            }
        } else {
          // A group cut by the cluster's or the range's ends. Adding +0.0 for the partners
          // outside leaves a sum unchanged, as the sums are never -0.0.
          GroupBits inside;
          for (std::size_t k = 0; k < kLanes; ++k) inside[k] = t + k >= s0 && t + k < s1 ? -1 : 0;
          for (std::size_t r = 0; r < kRows; ++r)
            sums[r] += reinterpret_cast<Group>(reinterpret_cast<GroupBits>(d[r]) & inside);
          if (partners != nullptr)
            for (std::size_t r = 0; r < rows; ++r)
              for (std::size_t k = 0; k < kLanes; ++k)
                if (inside[k]) partner_sums[r][t + k] += d[r][k];
        }
      }
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < kLanes; ++k)
          own.at(c, (k + shift) % kLanes, ib + r) = sums[r][k];
    }
  }
}

template <std::size_t Dims>
void pair_tile_baseline(const GroupedRows& grouped, const LaneSums& own, const LaneSums* partners,
                        std::size_t i0, std::size_t i1, std::size_t t0, std::size_t t1,
                        bool diagonal) {
  pair_tile_body<Dims, BaselineWidth>(grouped, own, partners, i0, i1, t0, t1, diagonal);
}
#if defined(__x86_64__)
template <std::size_t Dims>
[[gnu::target("avx2"), gnu::flatten]] void pair_tile_avx2(const GroupedRows& grouped,
                                                          const LaneSums& own,
                                                          const LaneSums* partners, std::size_t i0,
                                                          std::size_t i1, std::size_t t0,
                                                          std::size_t t1, bool diagonal) {
  pair_tile_body<Dims, Avx2Width>(grouped, own, partners, i0, i1, t0, t1, diagonal);
}
template <std::size_t Dims>
[[gnu::target("avx512f"), gnu::flatten]] void pair_tile_avx512(
    const GroupedRows& grouped, const LaneSums& own, const LaneSums* partners, std::size_t i0,
    std::size_t i1, std::size_t t0, std::size_t t1, bool diagonal) {
  pair_tile_body<Dims, Avx512Width>(grouped, own, partners, i0, i1, t0, t1, diagonal);
}
#endif

using PairTile = void (*)(const GroupedRows&, const LaneSums&, const LaneSums*, std::size_t,
                          std::size_t, std::size_t, std::size_t, bool);

// Up to 8 columns the column loop is unrolled; the general tile is the same code.
template <template <std::size_t> class Tile>
PairTile pair_tile_of_width(std::size_t dims) {
  switch (dims) {
    case 1:
      return Tile<1>::run;
    case 2:
      return Tile<2>::run;
    case 3:
      return Tile<3>::run;
    case 4:
      return Tile<4>::run;
    case 5:
      return Tile<5>::run;
    case 6:
      return Tile<6>::run;
    case 7:
      return Tile<7>::run;
    case 8:
      return Tile<8>::run;
    default:
      return Tile<0>::run;
  }
}

template <std::size_t Dims>
struct BaselineTile {
  static constexpr PairTile run = pair_tile_baseline<Dims>;
};
#if defined(__x86_64__)
template <std::size_t Dims>
struct Avx2Tile {
  static constexpr PairTile run = pair_tile_avx2<Dims>;
};
template <std::size_t Dims>
struct Avx512Tile {
  static constexpr PairTile run = pair_tile_avx512<Dims>;
};
#endif

PairTile pair_tile_for(std::size_t dims) {
  switch (vector_level()) {
#if defined(__x86_64__)
    case VectorLevel::kAvx512:
      return pair_tile_of_width<Avx512Tile>(dims);
    case VectorLevel::kAvx2:
      return pair_tile_of_width<Avx2Tile>(dims);
#endif
    default:
      return pair_tile_of_width<BaselineTile>(dims);
  }
}

// Grouped row `row`'s coefficient from its complete lane sums, stored under its data row.
void score_row(const GroupedRows& grouped, const LaneSums& sums, std::size_t row,
               SilhouetteDetail& out) {
  const std::size_t own = grouped.cluster[row];
  double a = 0.0, b = 0.0;
  bool have_b = false;
  for (std::size_t c = 0; c < grouped.clusters(); ++c) {
    const std::size_t size = grouped.start[c + 1] - grouped.start[c];
    double lanes[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) lanes[l] = sums.at(c, l, row);
    const double sum = add_lanes(lanes);
    if (c == own) {
      a = size > 1 ? sum / static_cast<double>(size - 1) : 0.0;
    } else {
      const double mean = sum / static_cast<double>(size);
      if (!have_b || mean < b) b = mean;
      have_b = true;
    }
  }
  // With no other cluster there is no b(i): the coefficient is undefined, not -1.
  if (have_b && (a > 0.0 || b > 0.0)) {
    const std::size_t i = grouped.original[row];
    out.scored[i] = 1;
    out.coefficient[i] = a < b ? 1.0 - a / b : (a > b ? b / a - 1.0 : 0.0);
  }
}

std::size_t block_rows_for(const silhouette_internal::Layout& layout, std::size_t rows) {
  std::size_t block = layout.block_rows;
  if (block == 0) {
    // Enough rows of tiles for the pipeline to keep every thread busy; a block of partners
    // (rows x columns doubles) should stay in L2 while a pass of rows runs over it.
    const auto threads = max_threads();
    block = std::clamp<std::size_t>(rows / (8 * threads), 256, 2048);
  }
  return (block + kLanes - 1) / kLanes * kLanes;
}

// Each pair once, into per-row sums over all rows. Tile (x, y), x <= y, pairs block x with
// block y. Row i of block x must receive its partners in increasing order: from tiles (0, x)
// ... (x-1, x) as the partner, then from (x, x), (x, x+1), ... as the row; so tile (x, y)
// follows (x, y-1) and (x-1, y). A thread takes a whole row of tiles, in order, and before
// each tile waits only for the tile above it; the rows are handed out in increasing order, so
// the row waited for is always running and the rows flow as a pipeline, with no barrier.
void pair_once(const GroupedRows& grouped, std::size_t block, SilhouetteDetail& out) {
  const std::size_t n = grouped.rows;
  Doubles storage = zeroed_doubles(grouped.clusters() * kLanes * grouped.padded);
  const LaneSums sums{storage.get(), grouped.padded, 0};
  const PairTile tile = pair_tile_for(grouped.dims);
  const std::size_t blocks = (n + block - 1) / block;
  // Tiles finished in each row: row x has done (x, x) ... (x, x + finished[x] - 1).
  std::vector<std::atomic<std::size_t>> finished(blocks);
  std::atomic<std::size_t> next_row{0};
#pragma omp parallel if (worth_threads(n * (n + 1) / 2 * grouped.dims))
  {
    for (std::size_t x; (x = next_row.fetch_add(1)) < blocks;) {
      for (std::size_t y = x; y < blocks; ++y) {
        if (x > 0) {
          // Tile (x-1, y) is number y - x + 2 of its row.
          std::size_t above = finished[x - 1].load(std::memory_order_acquire);
          while (above < y - x + 2) {
            finished[x - 1].wait(above, std::memory_order_acquire);
            above = finished[x - 1].load(std::memory_order_acquire);
          }
        }
        tile(grouped, sums, &sums, x * block, std::min(n, (x + 1) * block), y * block,
             std::min(n, (y + 1) * block), x == y);
        finished[x].store(y - x + 1, std::memory_order_release);
        finished[x].notify_all();
        progress().advance(1);
      }
    }
#pragma omp barrier
#pragma omp for schedule(static)
    for (std::size_t row = 0; row < n; ++row) score_row(grouped, sums, row, out);
  }
}

// Each pair from both sides: a block of rows at a time against all rows in tiles of `block`
// partners, with the sums of that block only, so memory per thread instead of per row, and
// twice the distances.
// Rows [first, last) only, when the group of processes shares the rows.
void pair_twice(const GroupedRows& grouped, std::size_t block, SilhouetteDetail& out,
                std::size_t first, std::size_t last) {
  const std::size_t n = grouped.rows;
  // Sums per thread within 64 MiB where the clusters allow it.
  const std::size_t per_row = grouped.clusters() * kLanes * sizeof(double);
  const std::size_t rows_per_task =
      std::min(block, std::max(kLanes, (std::size_t{64} << 20) / per_row / kLanes * kLanes));
  const std::size_t per_thread = grouped.clusters() * kLanes * rows_per_task;
  const PairTile tile = pair_tile_for(grouped.dims);
  const std::size_t tasks = (last - first + rows_per_task - 1) / rows_per_task;
  // Allocated here, where a failure can still be thrown to the caller.
  Doubles storage = zeroed_doubles(per_thread * max_threads());
#pragma omp parallel if (worth_threads((last - first) * n * grouped.dims))
  {
    double* own = storage.get() + per_thread * thread_number();
#pragma omp for schedule(dynamic, 1)
    for (std::size_t task = 0; task < tasks; ++task) {
      const std::size_t i0 = first + task * rows_per_task, i1 = std::min(last, i0 + rows_per_task);
      std::fill_n(own, per_thread, 0.0);
      const LaneSums sums{own, rows_per_task, i0};
      for (std::size_t t0 = 0; t0 < n; t0 += block)
        tile(grouped, sums, nullptr, i0, i1, t0, std::min(n, t0 + block), false);
      for (std::size_t row = i0; row < i1; ++row) score_row(grouped, sums, row, out);
      progress().advance(1);
    }
  }
}

// A group of processes shares the rows: each process takes a range of the grouped rows (a
// multiple of 8, so that a pass of rows never reads past the padding) against every row, as
// pair_twice does for one process, and the coefficients are gathered in rank order. Each
// row's sums run over the same partners in the same order as in one process, so the
// coefficients, and the mean taken afterwards in row order, have the same bits for any number
// of processes. Memory per process: the grouped rows and the sums of one task per thread.
void pair_shared(const GroupedRows& grouped, std::size_t block, SilhouetteDetail& out) {
  const std::size_t n = grouped.rows;
  const auto members = static_cast<std::size_t>(group::size());
  const std::size_t share = (n + members - 1) / members;
  const std::size_t per = (share + kLanes - 1) / kLanes * kLanes;
  const auto range_of = [&](std::size_t member) {
    return std::pair{std::min(n, member * per), std::min(n, (member + 1) * per)};
  };
  const auto [first, last] = range_of(static_cast<std::size_t>(group::rank()));
  progress().start("Silhouette", 0);
  if (first < last) pair_twice(grouped, block, out, first, last);
  progress().finish();

  // Per grouped row of the share: its coefficient's bytes, then whether it is scored.
  constexpr std::size_t kRowBytes = sizeof(double) + 1;
  std::string mine((last - first) * kRowBytes, '\0');
  for (std::size_t row = first; row < last; ++row) {
    const std::size_t i = grouped.original[row];
    std::memcpy(mine.data() + (row - first) * kRowBytes, &out.coefficient[i], sizeof(double));
    mine[(row - first) * kRowBytes + sizeof(double)] = out.scored[i];
  }
  const std::vector<std::string> pieces = group::gather_each(mine, "silhouette rows");
  for (std::size_t member = 0; member < members; ++member) {
    const auto [from, to] = range_of(member);
    for (std::size_t row = from; row < to; ++row) {
      const char* bytes = pieces[member].data() + (row - from) * kRowBytes;
      const std::size_t i = grouped.original[row];
      std::memcpy(&out.coefficient[i], bytes, sizeof(double));
      out.scored[i] = bytes[sizeof(double)];
    }
  }
}

}  // namespace

namespace silhouette_internal {

SilhouetteDetail silhouette_detail(const FeatureMatrixView& data,
                                   const std::vector<std::uint64_t>& labels, const Layout& layout) {
  SilhouetteDetail out;
  const std::size_t n = data.rows();
  if (labels.size() != n) return out;
  out.coefficient.assign(n, 0.0);
  out.scored.assign(n, 0);
  if (n == 0) return out;

  const GroupedRows grouped = group_rows(data, labels);
  const std::size_t block = block_rows_for(layout, n);
  // The per-row sums take rows x clusters x 8 doubles (64 MB for 100,000 rows and 10 clusters);
  // past the budget, each distance is computed twice instead.
  const std::size_t sum_bytes = grouped.padded * grouped.clusters() * kLanes * sizeof(double);
  if (group::size() > 1) {
    pair_shared(grouped, block, out);
  } else if (sum_bytes <= layout.sum_budget_bytes) {
    const std::size_t blocks = (n + block - 1) / block;
    progress().start("Silhouette", blocks * (blocks + 1) / 2);
    pair_once(grouped, block, out);
  } else {
    progress().start("Silhouette", 0);
    pair_twice(grouped, block, out, 0, n);
  }
  progress().finish();

  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!out.scored[i]) continue;
    sum += out.coefficient[i];
    ++count;
  }
  if (count != 0) out.score = sum / static_cast<double>(count);
  return out;
}

}  // namespace silhouette_internal

SilhouetteDetail silhouette_detail(const FeatureMatrixView& data,
                                   const std::vector<std::uint64_t>& labels) {
  return silhouette_internal::silhouette_detail(data, labels, {});
}

std::optional<double> silhouette_score(const FeatureMatrixView& data,
                                       const std::vector<std::uint64_t>& labels) {
  return silhouette_detail(data, labels).score;
}

}  // namespace tuq
