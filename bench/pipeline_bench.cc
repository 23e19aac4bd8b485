// Stage timings on generated inputs. The data files come from bench/run.sh; each benchmark
// takes the file named by TUQ_BENCH_100K or TUQ_BENCH_1M. Each stage reports the size of the
// work its floor is made of (bytes read, multiply-adds, square roots), which bench/stages.sh
// reads against this machine's limits (tuq_limits).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>

#include "analysis/chebyshev_kernels.h"
#include "analysis/clustering.h"
#include "analysis/kmeans.h"
#include "analysis/pca.h"
#include "analysis/silhouette.h"
#include "analysis/standardise.h"
#include "core/vector_level.h"
#include "io/building_loader.h"

namespace {

using namespace tuq;

const char* data_file(int size) {
  const char* path = std::getenv(size == 1'000'000 ? "TUQ_BENCH_1M" : "TUQ_BENCH_100K");
  return path && *path ? path : nullptr;
}

LoadedBuildings load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  auto loaded = load_buildings(in);
  if (!loaded) std::abort();
  return std::move(*loaded);
}

std::vector<std::size_t> all_columns(const LoadedBuildings& loaded) {
  std::vector<std::size_t> columns(loaded.value_columns.size());
  std::iota(columns.begin(), columns.end(), std::size_t{0});
  return columns;
}

// The clustering input of a file (standardised, then PCA), computed once per file.
struct Prepared {
  FeatureMatrix standardised;
  FeatureMatrix reduced;
  std::vector<std::uint64_t> labels;
};

const Prepared& prepared(int size) {
  static std::map<int, Prepared> cache;
  if (auto found = cache.find(size); found != cache.end()) return found->second;
  const LoadedBuildings loaded = load(data_file(size));
  auto features = standardise(loaded.buildings, loaded.value_columns, all_columns(loaded));
  if (!features) std::abort();
  Prepared p;
  p.standardised = apply_scaling(loaded.buildings, features->kept, features->scaling).value();
  auto reduced = reduce(p.standardised);
  if (!reduced) std::abort();
  p.reduced = std::move(reduced->matrix);
  auto clustering = cluster_rows(p.reduced, 6);
  if (!clustering) std::abort();
  p.labels = std::move(clustering->cluster_of_row);
  return cache.emplace(size, std::move(p)).first->second;
}

void BM_Load(benchmark::State& state) {
  const char* path = data_file(static_cast<int>(state.range(0)));
  if (!path) return state.SkipWithError("data file not set");
  for (auto _ : state) benchmark::DoNotOptimize(load(path));
  // Floor: reading the file's bytes once.
  state.counters["bytes_read"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_PrepareFeatures(benchmark::State& state) {
  const char* path = data_file(static_cast<int>(state.range(0)));
  if (!path) return state.SkipWithError("data file not set");
  const LoadedBuildings loaded = load(path);
  const std::vector<std::size_t> columns = all_columns(loaded);
  for (auto _ : state) {
    auto features = standardise(loaded.buildings, loaded.value_columns, columns);
    if (!features) state.SkipWithError("failed");
    benchmark::DoNotOptimize(features);
  }
  // Floor: one pass over the value columns.
  state.counters["bytes_read"] = static_cast<double>(loaded.buildings.size() * columns.size() * 8);
}

void BM_Pca(benchmark::State& state) {
  if (!data_file(static_cast<int>(state.range(0)))) return state.SkipWithError("data file not set");
  const Prepared& p = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto reduced = reduce(p.standardised);
    if (!reduced) state.SkipWithError("failed");
    benchmark::DoNotOptimize(reduced);
  }
  // Floor: the covariance's multiply-adds (n p (p + 1) / 2 for p columns), or one pass over the
  // standardised matrix, whichever takes longer.
  const auto n = static_cast<double>(p.standardised.rows());
  const auto cols = static_cast<double>(p.standardised.cols());
  state.counters["fmas"] = n * cols * (cols + 1) / 2;
  state.counters["bytes_read"] = n * cols * 8;
}

void BM_KMeans(benchmark::State& state) {
  if (!data_file(static_cast<int>(state.range(0)))) return state.SkipWithError("data file not set");
  const Prepared& p = prepared(static_cast<int>(state.range(0)));
  double iterations = 0;
  for (auto _ : state) {
    auto model = fit_kmeans(p.reduced, {.clusters = 6});
    if (!model) return state.SkipWithError("failed");
    benchmark::DoNotOptimize(assign_to_centres(p.reduced, model->centres));
    iterations = 0;
    for (int it : model->iterations_per_run) iterations += it;
  }
  state.counters["iterations_per_run"] = iterations / 10.0;
  state.counters["columns"] = static_cast<double>(p.reduced.cols());
  // Floor: one pass over the reduced matrix per iteration.
  state.counters["bytes_read"] =
      iterations * static_cast<double>(p.reduced.rows() * p.reduced.cols() * 8);
}

// One pass over the reduced matrix, as K-means' bounds pass would read it if it read every
// value: the memory-bound floor that a K-means iteration is compared with. Each thread sums its
// share of the rows.
void BM_ReadPass(benchmark::State& state) {
  if (!data_file(static_cast<int>(state.range(0)))) return state.SkipWithError("data file not set");
  const FeatureMatrix& reduced = prepared(static_cast<int>(state.range(0))).reduced;
  const double* values = reduced.data();
  // Whole blocks of 8, in independent lanes so that the adds keep up with memory.
  const auto blocks = static_cast<std::ptrdiff_t>(reduced.size() / 8);
  for (auto _ : state) {
    double total = 0.0;
#pragma omp parallel for reduction(+ : total) schedule(static)
    for (std::ptrdiff_t b = 0; b < blocks; ++b) {
      double lanes[8];
      for (int l = 0; l < 8; ++l) lanes[l] = values[b * 8 + l];
      total += ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
               ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * blocks * 8 *
                          static_cast<std::int64_t>(sizeof(double)));
}

void BM_Silhouette(benchmark::State& state) {
  if (!data_file(static_cast<int>(state.range(0)))) return state.SkipWithError("data file not set");
  const Prepared& p = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(silhouette_score(p.reduced, p.labels));
  // Floor: one square root per pair of rows, each pair once.
  const auto n = static_cast<double>(p.reduced.rows());
  state.counters["square_roots"] = n * (n - 1) / 2;
}

// The same on the AVX2 path, forced on a machine that runs wider vectors: what the AVX2 kernels
// do here, beside the widest path; an AVX2-only machine runs it as BM_Silhouette.
void BM_SilhouetteAvx2(benchmark::State& state) {
  if (use_vector_level(VectorLevel::kAvx2) != VectorLevel::kAvx2) {
    use_vector_level(widest_vector_level());
    return state.SkipWithError("no AVX2 on this machine");
  }
  BM_Silhouette(state);
  use_vector_level(widest_vector_level());
}

BENCHMARK(BM_Load)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareFeatures)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pca)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KMeans)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPass)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Silhouette)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SilhouetteAvx2)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
