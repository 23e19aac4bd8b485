#pragma once
// The input of a run as one stream. One process reading a file reads it through InputFile, as
// always; a group of processes, or a directory of files, reads it through read_shared_input,
// each process its share, and the stream hands every process the shares in rank order.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "cli/input_file.h"
#include "core/failure.h"

namespace tuq::cli {

class ShareStream;

class RunInput {
 public:
  // Every process of a group calls it; the failure is the same on all of them. A group passes
  // each process's share to the others `piece` bytes at a time.
  [[nodiscard]] static Result<RunInput> open(const std::filesystem::path& path,
                                             std::uint64_t piece = std::uint64_t{64} << 20);
  // One file read by this process alone, whatever the group: a run that never divides its work.
  [[nodiscard]] static Result<RunInput> open_file(const std::filesystem::path& path);
  // A folder whose files the loader reads one by one (load_folder_by_file): the stream is
  // empty. Fails when `path` is not a folder.
  [[nodiscard]] static Result<RunInput> open_folder(const std::filesystem::path& path);
  RunInput(RunInput&&) noexcept;
  RunInput& operator=(RunInput&&) noexcept;
  ~RunInput();

  std::istream& stream();
  // False for a pipe, FIFO, device or directory: input that cannot be read again by its path.
  bool is_regular() const;
  std::optional<std::uint64_t> fingerprint() const;
  std::optional<Failure> failure() const;
  void close();

 private:
  RunInput();
  std::optional<InputFile> file_;
  std::unique_ptr<ShareStream> shares_;
  std::unique_ptr<std::istream> joined_;
  bool joined_regular_ = false;
};

}  // namespace tuq::cli
