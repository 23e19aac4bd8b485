#pragma once
// The input of a run as one stream. One process reading a file reads it through InputFile, as
// always; a group of processes, or a directory of files, reads it through read_shared_input,
// and every process then holds the whole input's bytes.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "cli/input_file.h"
#include "core/failure.h"

namespace tuq::cli {

class RunInput {
 public:
  // Every process of a group calls it; the failure is the same on all of them.
  [[nodiscard]] static Result<RunInput> open(const std::filesystem::path& path);

  std::istream& stream();
  // False for a pipe, FIFO, device or directory: input that cannot be read again by its path.
  bool is_regular() const;
  std::optional<std::uint64_t> fingerprint() const;
  std::optional<Failure> failure() const;
  void close();

 private:
  std::optional<InputFile> file_;
  std::unique_ptr<std::istringstream> joined_;
  std::uint64_t joined_hash_ = 0;
  bool joined_regular_ = false;
};

}  // namespace tuq::cli
