#pragma once
// The input CSV, opened once for reading: a pipe or FIFO gives its data only once, so the
// descriptor that was checked is the one that is read. A gzip, zstd or single-file zip input
// (known by its first bytes) is read as the text inside it, and cannot seek.
//
// A read that fails (EIO from a failing disk) and a line longer than 64 MiB (line_meter.h) end the
// stream with its bad bit set rather than like its end, so that no reader takes the bytes
// before them for the whole input; failure() then says what happened.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace tuq::cli {

class InputFile {
 public:
  // Opens `path` for reading through a buffer of kReadBuffer bytes (a read of more goes
  // straight to the caller). Fails with "{failure}: {path}" over the operating system's error
  // (a missing file, a directory, no permission), or a zip archive that lists several files.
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
  // Why the stream ended before the input's end: "Failed to read input file: {path}" over the
  // operating system's error or the line that is too long. None while the reading is sound.
  std::optional<Failure> failure() const;

  static constexpr std::size_t kReadBuffer = 8192;

 private:
  class Buffer;
  InputFile();
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::istream> stream_;
  std::string context_;
  bool regular_ = false;
};

}  // namespace tuq::cli
