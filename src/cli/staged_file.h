#pragma once
// One output written in full before it takes its target's place: a temporary file beside the
// target, which the output set renames over it. A target that is not a regular file (a
// device, a FIFO, our own standard output) is written directly instead, since a rename cannot
// replace it.
//
// Temporary files are named ".tuq-tmp-{hash of the target's name}-XXXXXX": short whatever the
// target's length, so any name the directory allows has one. The writer holds an exclusive
// flock on its temporary file until the rename, so a later writer of the same target can tell
// an abandoned temporary file (killed writer) from one still being written, and remove only
// the former. The files a commit keeps while it replaces targets are named
// ".tuq-old-{hash}-XXXXXX" in the same way.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace tuq::cli {

// ".tuq-tmp-{hash}-" and ".tuq-old-{hash}-" for a target named `target_name`.
std::string temporary_prefix(std::string_view target_name);
std::string kept_prefix(std::string_view target_name);

// A fresh name in `directory` that starts with `prefix`.
std::filesystem::path random_name(const std::filesystem::path& directory, std::string_view prefix);

// Removes the files named `prefix` + six letters in `directory` that no writer holds locked.
void remove_abandoned(const std::filesystem::path& directory, std::string_view prefix);

class StagedFile {
 public:
  // A temporary file beside `target` (a regular file, or none yet), first removing abandoned
  // temporary files of the same target; `mode` is the permissions it gets. Fails with the
  // operating system's error as a bare failure message.
  [[nodiscard]] static Result<StagedFile> temporary(const std::filesystem::path& target,
                                                    mode_t mode);
  // Writes to an open descriptor directly (taken over, closed at the end).
  [[nodiscard]] static Result<StagedFile> direct(const std::filesystem::path& target, int fd);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();  // an uncommitted temporary file is removed

  [[nodiscard]] Status write(std::string_view bytes);
  // Flushes and syncs the file: after it only the rename is left (nothing for a direct target).
  [[nodiscard]] Status finish();

  bool is_direct() const { return temp_.empty(); }
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary_path() const { return temp_; }
  // After the temporary file was renamed over the target: closes it and forgets its name.
  void renamed();

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path temp, std::FILE* file, int slot);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty when writing the target directly
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // the signal handler's entry for the temporary file, or -1
  bool finished_ = false;
};

}  // namespace tuq::cli
