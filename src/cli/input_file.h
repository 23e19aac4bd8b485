#pragma once
// The input CSV, opened for reading.

#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>

#include "core/failure.h"

namespace tuq::cli {

class InputFile {
 public:
  // Opens `path` for reading through a buffer of kReadBuffer bytes. Fails with "Failed to open
  // input file: {path}" over the operating system's error (a missing file, a directory, no
  // permission).
  [[nodiscard]] static Result<InputFile> open(const std::filesystem::path& path);

  std::istream& stream() { return *stream_; }
  void close() { stream_->close(); }

  static constexpr std::size_t kReadBuffer = 8192;

 private:
  InputFile() = default;
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<std::ifstream> stream_;
};

}  // namespace tuq::cli
