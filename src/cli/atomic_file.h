#pragma once
// Output files that appear whole or not at all: written to a temporary file beside the
// target and renamed over it on commit. A target that exists and is not a regular file
// (a device, a FIFO) is written directly instead, since it cannot be replaced by a rename.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace tuq::cli {

// True when `candidate` names the same existing file as `original` (however spelled).
bool is_same_file(const std::filesystem::path& candidate, const std::filesystem::path& original);

class AtomicFile {
 public:
  // Opens the temporary file (or the target itself when it is not a regular file).
  // On failure returns the operating system's error as a bare failure message.
  [[nodiscard]] static Result<AtomicFile> open(const std::filesystem::path& target);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();  // an uncommitted temporary file is removed

  // Buffered write; errors are remembered and reported by write/commit.
  [[nodiscard]] Status write(std::string_view bytes);
  // Flushes, syncs and renames the temporary file over the target.
  [[nodiscard]] Status commit();

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path temp, std::FILE* file);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty when writing the target directly
  std::FILE* file_ = nullptr;
};

// Writes `bytes` to `target` atomically; the failure carries the operating system's text.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& target,
                                           std::string_view bytes);

}  // namespace tuq::cli
