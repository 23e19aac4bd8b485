// Throughput ceilings of this machine for the operations the clustering is made of: square roots
// (silhouette distances), Chebyshev terms (K-means), fused multiply-adds (PCA, Euclidean sums)
// and streaming reads from memory (every pass over a large matrix). Each runs on 1 and 2
// threads; the stage timings in pipeline_bench are read against these figures.
//
// The compute kernels work on buffers that stay in L1 with independent lanes, so they measure
// the execution units, not the caches. This file is compiled for the build machine
// (-march=native), which is the point: the figures describe the machine the benchmarks run on.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/huge_pages.h"

namespace {

using Doubles = std::vector<double>;

int thread_arg(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// Runs body(thread index) on exactly `threads` threads, once per benchmark iteration.
template <typename Body>
void run_parallel(benchmark::State& state, int threads, Body body) {
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    body(omp_get_thread_num());
  }
}

Doubles filled(std::size_t n, double lo, double step) {
  Doubles v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = lo + step * static_cast<double>(i % 1021);
  return v;
}

// --- square root ---------------------------------------------------------------------------

constexpr std::size_t kSqrtLen = 2048;  // 16 KiB in + 16 KiB out: both stay in L1
constexpr int kSqrtPasses = 2048;  // about 1 ms a pass set: the fork and join of the threads vanish

// Every element is independent, so the loop is limited by the square-root unit's throughput.
__attribute__((noinline)) void sqrt_pass(const double* in, double* out) {
  for (std::size_t i = 0; i < kSqrtLen; ++i) out[i] = std::sqrt(in[i]);
}

void BM_Sqrt(benchmark::State& state) {
  const int threads = thread_arg(state);
  std::vector<Doubles> in(threads, filled(kSqrtLen, 1.5, 977.25)), out(threads, Doubles(kSqrtLen));
  run_parallel(state, threads, [&](int t) {
    for (int p = 0; p < kSqrtPasses; ++p) {
      sqrt_pass(in[t].data(), out[t].data());
      benchmark::DoNotOptimize(out[t].data());
      benchmark::ClobberMemory();  // each pass must really store, not fold into the last one
    }
  });
  state.counters["rate"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * threads * kSqrtPasses * kSqrtLen,
                         benchmark::Counter::kIsRate);
}

// --- Chebyshev term ------------------------------------------------------------------------

constexpr std::size_t kRows = 512;  // a block of rows, column-major: 8 x 512 x 8 B = 32 KiB
constexpr std::size_t kDims = 8;
constexpr std::size_t kCentres = 6;
constexpr int kChebyshevPasses = 512;

// Distance of each row to one centre: the running maximum stays in a register, so one term is
// a load, a subtraction, an absolute value and a maximum.
__attribute__((noinline)) void chebyshev_pass(const double* columns, const double* centre,
                                              double* dist) {
  for (std::size_t r = 0; r < kRows; ++r) {
    double m = 0.0;
    for (std::size_t j = 0; j < kDims; ++j) {
      const double d = std::fabs(columns[j * kRows + r] - centre[j]);
      m = d > m ? d : m;
    }
    dist[r] = m;
  }
}

void BM_Chebyshev(benchmark::State& state) {
  const int threads = thread_arg(state);
  std::vector<Doubles> columns(threads, filled(kRows * kDims, -3.0, 0.0059));
  std::vector<Doubles> dist(threads, Doubles(kRows));
  const Doubles centres = filled(kCentres * kDims, -1.0, 0.17);
  run_parallel(state, threads, [&](int t) {
    for (int p = 0; p < kChebyshevPasses; ++p) {
      for (std::size_t c = 0; c < kCentres; ++c) {
        chebyshev_pass(columns[t].data(), centres.data() + c * kDims, dist[t].data());
        benchmark::DoNotOptimize(dist[t].data());
        benchmark::ClobberMemory();
      }
    }
  });
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()) * threads *
                                                  kChebyshevPasses * kCentres * kRows * kDims,
                                              benchmark::Counter::kIsRate);
}

// --- fused multiply-add --------------------------------------------------------------------

// GCC vector type of the machine's widest register: 8 doubles with AVX-512, 4 with AVX2. A
// wider type would be lowered to pairs of registers, and sixteen chains of pairs no longer fit
// the sixteen AVX2 registers: the spills turn the benchmark into a latency measurement.
#if defined(__AVX512F__)
using VNative = double __attribute__((vector_size(64)));
// FMA latency 4 x 2 pipes = 8 chains in flight; 16 leave room and still fit 32 registers.
constexpr int kChains = 16;
#else
using VNative = double __attribute__((vector_size(32)));
// 12 chains plus the two constants fit the 16 registers, above latency x pipes (8 to 10).
constexpr int kChains = 12;
#endif
constexpr int kLanes = sizeof(VNative) / sizeof(double);
constexpr int kFmaSteps = 1 << 17;

// acc * m + a, contracted to one FMA (this file is built with -ffp-contract=fast). The chains
// settle towards 1, so no value overflows or turns subnormal.
__attribute__((noinline)) void fma_steps(VNative* acc) {
  const VNative m = VNative{} + 0.999999;
  const VNative a = VNative{} + 1e-6;
  VNative local[kChains];
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c) local[c] = acc[c];
  for (int s = 0; s < kFmaSteps; ++s) {
#pragma GCC unroll 16
    for (int c = 0; c < kChains; ++c) local[c] = local[c] * m + a;
  }
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c) acc[c] = local[c];
}

void BM_Fma(benchmark::State& state) {
  const int threads = thread_arg(state);
  std::vector<std::unique_ptr<VNative[]>> acc(threads);
  for (auto& a : acc) {
    a = std::make_unique<VNative[]>(kChains);
    for (int c = 0; c < kChains; ++c) a[c] = VNative{} + 0.5 + 0.01 * c;
  }
  run_parallel(state, threads, [&](int t) {
    fma_steps(acc[t].get());
    benchmark::DoNotOptimize(acc[t].get());
    benchmark::ClobberMemory();
  });
  state.counters["rate"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * threads * kFmaSteps * kChains * kLanes,
      benchmark::Counter::kIsRate);
}

// --- core clock ----------------------------------------------------------------------------

constexpr int kClockSteps = 1 << 22;

// One chain of dependent integer additions retires one a cycle on every x86 core of our kind,
// so its rate is the clock the core actually runs at (boost included), which the nominal
// "cpu MHz" of a virtual machine does not tell. The documented peaks are per cycle, times this.
__attribute__((noinline)) std::uint64_t add_chain(std::uint64_t x) {
  for (int s = 0; s < kClockSteps; ++s) {
    asm volatile(
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
        : "+r"(x));
  }
  return x;
}

void BM_Clock(benchmark::State& state) {
  const int threads = thread_arg(state);
  std::vector<std::uint64_t> sink(threads);
  run_parallel(state, threads, [&](int t) { sink[t] = add_chain(sink[t]); });
  benchmark::DoNotOptimize(sink.data());
  // Cycles per second of one core: the per-thread rate, whatever the thread count.
  state.counters["rate"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kClockSteps * 8, benchmark::Counter::kIsRate);
}

// --- memory read bandwidth -----------------------------------------------------------------

constexpr std::size_t kReadBytes = std::size_t{256} << 20;  // far beyond every cache level

// Integer sum: exact and freely reassociated, so the loop vectorises and only the loads count.
__attribute__((noinline)) std::uint64_t sum_range(const std::uint64_t* data, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += data[i];
  return s;
}

void BM_MemoryRead(benchmark::State& state) {
  const int threads = thread_arg(state);
  constexpr std::size_t n = kReadBytes / sizeof(std::uint64_t);
  constexpr std::size_t alignment = tuq::kHugePageBytes;
  auto* data = static_cast<std::uint64_t*>(std::aligned_alloc(alignment, kReadBytes));
  if (!data) return state.SkipWithError("cannot allocate the read buffer");
  // Huge pages keep TLB misses out of the figure; each thread first touches its own half.
  tuq::advise_huge_pages(data, kReadBytes);
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::size_t i = 0; i < n; ++i) data[i] = i;
  const std::size_t share = n / static_cast<std::size_t>(threads);
  run_parallel(state, threads,
               [&](int t) { benchmark::DoNotOptimize(sum_range(data + t * share, share)); });
  std::free(data);
  state.counters["rate"] =
      benchmark::Counter(static_cast<double>(state.iterations()) *
                             static_cast<double>(share * threads) * sizeof(std::uint64_t),
                         benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

void thread_counts(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Sqrt)->Apply(thread_counts);
BENCHMARK(BM_Chebyshev)->Apply(thread_counts);
BENCHMARK(BM_Fma)->Apply(thread_counts);
BENCHMARK(BM_Clock)->Apply(thread_counts);
BENCHMARK(BM_MemoryRead)->Apply(thread_counts)->MinTime(1.0);

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("vector_doubles", std::to_string(kLanes));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
