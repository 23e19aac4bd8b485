// The rate at which the program's input file hands text to the chunked reader: each file named
// on the command line is read through InputFile in pieces of the reader's chunk size, as the
// loaders read it, and nothing else is done with the text. For a compressed file this is the
// rate of its decompression into the reader, in bytes of text.
//
// Usage: tuq_read_bench FILE...   Prints, per file, the text bytes and the best of 3 wall times
// and of 3 CPU times (user and system: on a shared machine the wall time also holds the waits
// for a core).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/input_file.h"
#include "io/line_chunks.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  const std::size_t piece = tuq::kLineChunkBytes;
  const auto buffer = std::make_unique<char[]>(piece);
  for (int f = 1; f < argc; ++f) {
    double best = 0;
    double best_cpu = 0;
    std::uint64_t text = 0;
    for (int round = 0; round < 3; ++round) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = cpu_seconds();
      auto input = tuq::cli::InputFile::open(argv[f]);
      if (!input) {
        std::fprintf(stderr, "%s\n", input.error().message().c_str());
        return 1;
      }
      text = 0;
      for (;;) {
        input->stream().read(buffer.get(), static_cast<std::streamsize>(piece));
        const auto got = static_cast<std::uint64_t>(input->stream().gcount());
        text += got;
        if (got < piece) break;
      }
      if (auto failure = input->failure()) {
        std::fprintf(stderr, "%s\n", failure->message().c_str());
        return 1;
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cpu = cpu_seconds() - cpu_start;
      if (round == 0 || seconds < best) best = seconds;
      if (round == 0 || cpu < best_cpu) best_cpu = cpu;
    }
    std::printf("%s %llu %.4f %.4f\n", argv[f], static_cast<unsigned long long>(text), best,
                best_cpu);
  }
  return 0;
}
