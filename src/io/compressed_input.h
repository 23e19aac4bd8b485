#pragma once
// Compressed input read as a stream: gzip, zstd, or a zip archive of one file, known by their
// first bytes whatever the file is called. The text comes out a block at a time, so a reader
// sees the same bytes as from the uncompressed file without the whole text ever being held.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace tuq {

enum class Compression { None, Gzip, Zstd, Zip };

// Bytes from the start of a file that tell its compression.
inline constexpr std::size_t kCompressionMagicBytes = 4;

// The compression the first bytes of a file announce (None for plain text, or too few bytes).
Compression compression_of(std::string_view first_bytes);

// "gzip", "zstd" or "zip".
std::string_view compression_name(Compression compression);

// The text inside a compressed stream. The compressed bytes come from `read_raw`, which fills
// up to `size` bytes and returns how many (0 at the end), or fails with the operating system's
// error.
class Decompressor {
 public:
  using RawRead = std::function<Result<std::size_t>(char* into, std::size_t size)>;

  // `head`: the stream's first bytes, already read (to tell its compression).
  Decompressor(Compression compression, RawRead read_raw, std::string_view head);
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor();

  // Up to `size` bytes of text; fewer only at the end of the text, 0 after it. Fails for a
  // stream that is cut short, corrupt, or (zip) encrypted, stored by a method other than
  // deflate, or holding more than one file.
  [[nodiscard]] Result<std::size_t> read(char* into, std::size_t size);

 private:
  class Codec;
  std::unique_ptr<Codec> codec_;
};

// The whole text of a compressed file's bytes (plain bytes come back as they are).
[[nodiscard]] Result<std::string> decompress_whole(std::string bytes);

// Fails when the zip archive whose last bytes are `tail` lists more than one file. Passes when
// its end record cannot say (the 64-bit format, or no end record found): the reading then
// refuses a second file when it meets one.
[[nodiscard]] Status check_single_file_zip(std::string_view tail);

// Bytes from the start of a compressed file that text_size_hint reads.
inline constexpr std::size_t kCompressionHeadBytes = 30;

// The size of the text inside a compressed file, as its own records give it: a zstd frame's
// content size, a zip file's size in its header, a gzip stream's size modulo 2^32 taken up to
// at least the file's size. Only a hint (the first frame's or the last gzip member's alone,
// say), for sizing memory and dividing work; none when the file does not say. `head`: its
// first bytes (up to kCompressionHeadBytes), `tail`: its last 4, `file_size`: its size.
std::optional<std::uint64_t> text_size_hint(Compression compression, std::string_view head,
                                            std::string_view tail, std::uint64_t file_size);

// Bytes at the end of a zip archive that hold its end record.
inline constexpr std::size_t kZipTailBytes = 22 + 65535;

}  // namespace tuq
