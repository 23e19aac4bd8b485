#pragma once
// Output files that appear whole or not at all: written to a temporary file beside the
// target and renamed over it on commit. A target that exists and is not a regular file
// (a device, a FIFO) is written directly instead, since it cannot be replaced by a rename.
//
// The temporary file is named ".{target name}.tuq-tmp-XXXXXX" and its writer holds an
// exclusive flock on it until the rename, so a later writer of the same target can tell an
// abandoned temporary file (killed writer) from one still being written, and remove only the
// former. SIGINT and SIGTERM remove the temporary files still open before the process ends.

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
  // Opens the temporary file (or the target itself when it is not a regular file), first
  // removing abandoned temporary files of the same target.
  // On failure returns the operating system's error as a bare failure message.
  [[nodiscard]] static Result<AtomicFile> open(const std::filesystem::path& target);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();  // an uncommitted temporary file is removed

  // Buffered write; errors are remembered and reported by write/finish/commit.
  [[nodiscard]] Status write(std::string_view bytes);
  // Flushes and syncs the temporary file, leaving the target untouched: after it, commit
  // only has the rename left, so several files can be written in full before any replaces
  // its target.
  [[nodiscard]] Status finish();
  // Finishes (if not done) and renames the temporary file over the target.
  [[nodiscard]] Status commit();
  // Removes the file the commit will replace, for a caller that would rather leave no file
  // than an outdated one during the commits of several files. No-op for a direct target.
  void remove_target() const;

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path temp, std::FILE* file, int slot);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty when writing the target directly
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // entry in the signal handler's list of temporary files, or -1
  bool finished_ = false;
};

// Writes `bytes` to `target` atomically; the failure carries the operating system's text.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& target,
                                           std::string_view bytes);

}  // namespace tuq::cli
