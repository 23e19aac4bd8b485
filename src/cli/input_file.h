#pragma once
// The input CSV, opened once for reading: a pipe or FIFO gives its data only once, so the
// descriptor that was checked is the one that is read.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string_view>

#include "core/failure.h"

namespace tuq::cli {

class InputFile {
 public:
  // Opens `path` for reading through a buffer of kReadBuffer bytes. Fails with "{failure}:
  // {path}" over the operating system's error (a missing file, a directory, no permission).
  [[nodiscard]] static Result<InputFile> open(
      const std::filesystem::path& path, std::string_view failure = "Failed to open input file");

  InputFile(InputFile&&) noexcept;
  InputFile& operator=(InputFile&&) noexcept;
  ~InputFile();

  std::istream& stream() { return *stream_; }
  void close();
  // False for a pipe, FIFO or device: input that cannot be read a second time by its path.
  bool is_regular() const { return regular_; }
  // A 64-bit hash (XXH3) of every byte read so far, when the reading began at the start of the
  // input: two reads of a file that give the same fingerprint saw the same bytes. None after a
  // seek to anywhere but the start.
  std::optional<std::uint64_t> fingerprint() const;

  static constexpr std::size_t kReadBuffer = 8192;

 private:
  class Buffer;
  InputFile();
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::istream> stream_;
  bool regular_ = false;
};

}  // namespace tuq::cli
