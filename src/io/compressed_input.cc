/*
 * Recognises gzip, zstd and zip data by its first bytes and unpacks it on demand. Each read asks a
 * codec for text; the codec refetches a raw block once the last is used up and passes it to the
 * zlib, zstd or stored step, which share the raw position. A zip's local header is parsed before
 * its first data, and its check sum and the record that follows are examined after the last.
 * Unpacking a whole buffer drives the same codec from memory, while separate helpers use the start
 * and end of a file to count zip entries and estimate the text's size.
 */
#include "io/compressed_input.h"

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace tuq {
namespace {

// These are compared with words put together low byte first, so 0x04034b50 matches the bytes 50 4b
// 03 04 in the file.
constexpr std::uint32_t kZipLocalHeader = 0x04034b50;
constexpr std::uint32_t kZipCentralHeader = 0x02014b50;
constexpr std::uint32_t kZipEnd = 0x06054b50;
constexpr std::uint32_t kZipDescriptor = 0x08074b50;
constexpr std::uint32_t kZstdFrame = 0xfd2fb528;
// A compressed block is read whole: large enough that a read costs little beside the inflating.
constexpr std::size_t kRawBlock = std::size_t{1} << 20;

// Starts at the last byte and shifts it up as earlier ones come in, so the bytes 34 12 give 0x1234
// on a host of either byte order. The cast keeps a byte of 0x80 or more from spreading its sign
// over the higher bits. `count` may be at most 4, the width of the result.
std::uint32_t little_endian(const char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i > 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[i - 1]);
  return value;
}

std::unexpected<Failure> cut_short(Compression compression) {
  return fail(fmt::format(
      "The {} data ends before its end mark: the file is cut short (a download or copy that "
      "did not finish)",
      compression_name(compression)));
}

std::unexpected<Failure> corrupt(Compression compression, std::string_view why) {
  return fail(fmt::format("The {} data is corrupt: {}", compression_name(compression), why));
}

std::unexpected<Failure> more_than_one_file() {
  return fail(
      "The zip archive holds more than one file; it is read when it holds one CSV file: unzip "
      "it and read the file wanted");
}

}  // namespace

Compression compression_of(std::string_view first_bytes) {
  if (first_bytes.size() >= 2 && first_bytes[0] == '\x1f' && first_bytes[1] == '\x8b')
    return Compression::Gzip;
  // The gzip mark needs two bytes and is tested above; the other marks need four.
  if (first_bytes.size() < 4) return Compression::None;
  const std::uint32_t magic = little_endian(first_bytes.data(), 4);
  if (magic == kZstdFrame) return Compression::Zstd;
  if (magic == kZipLocalHeader) return Compression::Zip;
  return Compression::None;
}

std::string_view compression_name(Compression compression) {
  switch (compression) {
    case Compression::Gzip:
      return "gzip";
    case Compression::Zstd:
      return "zstd";
    case Compression::Zip:
      return "zip";
    case Compression::None:
      break;
  }
  return "plain";
}

namespace {

// How many files a zip archive lists, when its end record says.
std::optional<std::size_t> zip_entry_count(std::string_view tail) {
  // The end record is 22 bytes and a comment; the comment may hold the signature too, so the
  // record is the one whose comment ends the archive.
  for (std::size_t at = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; at-- > 0;) {
    // The first place tried is size - 22, a record without a comment, and the scan goes back from
    // there to 0.
    if (little_endian(tail.data() + at, 4) != kZipEnd) continue;
    // Offset 20 holds the comment's length: a record at 100 with a 5-byte comment is accepted only
    // in a tail of 127 bytes.
    if (at + 22 + little_endian(tail.data() + at + 20, 2) != tail.size()) continue;
    const std::uint32_t entries = little_endian(tail.data() + at + 10, 2);
    // 0xffff says that the real count is in the 64-bit end record, which is not read here.
    if (entries == 0xffff) return std::nullopt;
    return entries;
  }
  return std::nullopt;
}

}  // namespace

Status check_single_file_zip(std::string_view tail) {
  const auto entries = zip_entry_count(tail);
  if (entries && *entries > 1) return more_than_one_file();
  return {};
}

std::optional<std::uint64_t> text_size_hint(Compression compression, std::string_view head,
                                            std::string_view tail, std::uint64_t file_size) {
  switch (compression) {
    case Compression::Zstd: {
      const unsigned long long size = ZSTD_getFrameContentSize(head.data(), head.size());
      // Both are sentinels at the top of the 64-bit range and would pass for an enormous size if
      // returned.
      if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
      return size;
    }
    case Compression::Zip: {
      // Sizes that follow the data (flag bit 3) or of the 64-bit format are not in the header.
      if (head.size() < 30 || (little_endian(head.data() + 6, 2) & 0x08) != 0) return std::nullopt;
      const std::uint32_t size = little_endian(head.data() + 22, 4);
      if (size == 0xffffffff) return std::nullopt;
      return size;
    }
    case Compression::Gzip: {
      if (tail.size() < 4) return std::nullopt;
      // A recorded 1,000,000,000 in a file of 2,000,000,000 bytes is too small to be the whole
      // count, so one wrap is added and the hint becomes 5,294,967,296.
      std::uint64_t size = little_endian(tail.data() + tail.size() - 4, 4);
      // Deflate grows no text by more than a few bytes in a thousand (plus the header and
      // trailer), so a count below that has wrapped: 4 GiB more for each wrap.
      while (size + size / 256 + 64 < file_size) size += std::uint64_t{1} << 32;
      return size;
    }
    case Compression::None:
      break;
  }
  return std::nullopt;
}

// The state of one stream between reads. The bytes of raw_ from raw_pos_ up to raw_end_ are
// compressed input not yet consumed; each step takes from the front of them and refill() replaces
// them only when none are left. It owns a zlib or a zstd context, so it cannot be copied.
class Decompressor::Codec {
 public:
  // `head` becomes the first raw block, so it must fit in kRawBlock, and read_raw must go on with
  // the byte right after it.
  Codec(Compression compression, RawRead read_raw, std::string_view head)
      : compression_(compression), read_raw_(std::move(read_raw)), raw_(kRawBlock) {
    std::copy(head.begin(), head.end(), raw_.begin());
    raw_end_ = head.size();
    if (compression_ == Compression::Zstd) {
      zstd_ = ZSTD_createDCtx();
      if (zstd_ == nullptr) throw std::bad_alloc();
    } else {
      // gzip: a gzip header and trailer (whose check is verified); zip: raw deflate.
      const int window = compression_ == Compression::Gzip ? 15 + 16 : -15;
      // Adding 16 to the window bits makes zlib expect the gzip wrapper. A negative value means no
      // wrapper at all, so for zip nothing inside zlib checks the text and read() keeps its own
      // check sum.
      if (inflateInit2(&zlib_, window) != Z_OK) throw std::bad_alloc();
      zlib_ready_ = true;
    }
  }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec() {
    if (zstd_ != nullptr) ZSTD_freeDCtx(zstd_);
    if (zlib_ready_) inflateEnd(&zlib_);
  }

  // Repeats steps until `size` bytes are made or the stream is finished, since a step may consume
  // input without making any text. A zip header is parsed on the first call, before member_ is
  // set. When a step fails, the error is returned in place of the count of bytes already made in
  // this call.
  Result<std::size_t> read(char* into, std::size_t size) {
    if (compression_ == Compression::Zip && !member_) {
      if (auto started = start_zip_member(); !started) return std::unexpected(started.error());
    }
    std::size_t done = 0;
    while (done < size && !finished_) {
      // At the end of the input this leaves the block empty without failing; the step then decides
      // whether the data was complete or cut short.
      if (auto filled = refill(); !filled) return std::unexpected(filled.error());
      Result<std::size_t> step = compression_ == Compression::Zstd
                                     ? zstd_step(into + done, size - done)
                                 : stored_ ? stored_step(into + done, size - done)
                                           : zlib_step(into + done, size - done);
      if (!step) return step;
      if (member_) {
        // The step's text must be added before the end check below, which compares these totals
        // with the archive's records.
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(into + done), *step);
        member_size_ += *step;
      }
      done += *step;
      if (member_ && member_->ended) {
        if (auto ended = end_zip_member(); !ended) return std::unexpected(ended.error());
      }
    }
    return done;
  }

 private:
  // A zip archive's one member: where its data ends and what it must check out to.
  struct Member {
    std::uint16_t flags = 0;
    // From the local header; when flag bit 3 is set, the value used comes from the descriptor
    // after the data instead.
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    // Set by a step once the member's data is used up; read() then runs end_zip_member().
    bool ended = false;
  };

  std::size_t raw_left() const { return raw_end_ - raw_pos_; }

  // Reads the next compressed block once the last one is used up.
  Status refill() {
    // Unread bytes are never overwritten, and once read_raw has returned 0 it is not called again.
    if (raw_pos_ < raw_end_ || raw_done_) return {};
    raw_pos_ = raw_end_ = 0;
    auto got = read_raw_(raw_.data(), raw_.size());
    if (!got) return std::unexpected(std::move(got.error()));
    raw_end_ = *got;
    raw_done_ = *got == 0;
    return {};
  }

  // Exactly `count` compressed bytes, or false when the stream ends first.
  Result<bool> take_raw(char* into, std::size_t count) {
    while (count > 0) {
      if (auto filled = refill(); !filled) return std::unexpected(filled.error());
      if (raw_left() == 0) return false;
      const std::size_t take = std::min(count, raw_left());
      // A null `into` skips the bytes, as for the name in a zip header.
      if (into != nullptr) {
        std::copy_n(raw_.data() + raw_pos_, take, into);
        into += take;
      }
      raw_pos_ += take;
      count -= take;
    }
    return true;
  }

  Result<std::size_t> zlib_step(char* into, std::size_t size) {
    // Noted before the call, because raw_pos_ moves below.
    const bool raw_ended = raw_left() == 0;
    zlib_.next_in = reinterpret_cast<Bytef*>(raw_.data() + raw_pos_);
    zlib_.avail_in = static_cast<uInt>(std::min<std::size_t>(raw_left(), UINT_MAX));
    zlib_.next_out = reinterpret_cast<Bytef*>(into);
    zlib_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
    const int result = inflate(&zlib_, Z_NO_FLUSH);
    // The raw block is 1 MiB, so the clamp on avail_in never takes effect and raw_left() is what
    // zlib was given. `size` may be larger than UINT_MAX, so the output is counted from the
    // clamped value.
    const std::size_t used = raw_left() - zlib_.avail_in;
    const std::size_t made = std::min<std::size_t>(size, UINT_MAX) - zlib_.avail_out;
    raw_pos_ += used;
    switch (result) {
      case Z_OK:
        break;
      case Z_STREAM_END:
        if (member_) {
          // The bytes after the deflate data stay in the raw block, where end_zip_member() reads
          // them.
          member_->ended = true;
        } else {
          // Another gzip member may follow (the format allows several, one after another).
          inflateReset(&zlib_);
          // A member may end exactly at the end of a block, so only a refill tells whether more
          // input follows.
          if (auto filled = refill(); !filled) return std::unexpected(filled.error());
          finished_ = raw_left() == 0;
        }
        return made;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      // zlib could make no progress, which is not fatal: the test below tells an exhausted input
      // from a call to repeat.
      case Z_BUF_ERROR:
        break;
      default:
        return corrupt(compression_, zlib_.msg != nullptr ? zlib_.msg : "cannot inflate");
    }
    // zlib may still hold text after the last input byte was taken, so the end of the input is an
    // error only when the call also made nothing.
    if (raw_ended && made == 0) return cut_short(compression_);
    return made;
  }

  Result<std::size_t> zstd_step(char* into, std::size_t size) {
    const bool raw_ended = raw_left() == 0;
    ZSTD_inBuffer in{raw_.data() + raw_pos_, raw_left(), 0};
    ZSTD_outBuffer out{into, size, 0};
    const std::size_t hint = ZSTD_decompressStream(zstd_, &out, &in);
    if (ZSTD_isError(hint)) return corrupt(compression_, ZSTD_getErrorName(hint));
    raw_pos_ += in.pos;
    // 0: a frame ended and all of it was handed out; another may follow. A call that moved
    // nothing says only what a next frame would need.
    if (in.pos > 0 || out.pos > 0) frame_open_ = hint != 0;
    // Text may still come out after the input is gone, so only an empty call settles the matter.
    // After a complete last frame that call moves nothing, frame_open_ stays false and the stream
    // is finished.
    if (raw_ended && out.pos == 0) {
      if (frame_open_) return cut_short(compression_);
      finished_ = true;
    }
    return out.pos;
  }

  Result<std::size_t> stored_step(char* into, std::size_t size) {
    // Stored data is bounded by the recorded size, not by the end of the input, because the
    // archive's directory comes after it.
    const std::uint64_t left = member_->compressed - stored_read_;
    if (raw_left() == 0 && left > 0) return cut_short(compression_);
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>({left, size, raw_left()}));
    std::copy_n(raw_.data() + raw_pos_, take, into);
    raw_pos_ += take;
    stored_read_ += take;
    if (stored_read_ == member_->compressed) member_->ended = true;
    return take;
  }

  // Reads the 30 fixed bytes of the local header and skips the name and extra fields, which leaves
  // raw_pos_ at the data: with a 5-byte name and 28 extra bytes the data starts at offset 63.
  // member_ is set only after the checks pass, and its being set tells read() that the header is
  // done.
  Status start_zip_member() {
    char header[30];
    auto read = take_raw(header, sizeof header);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return cut_short(compression_);
    Member member;
    member.flags = static_cast<std::uint16_t>(little_endian(header + 6, 2));
    const std::uint32_t method = little_endian(header + 8, 2);
    member.crc = little_endian(header + 14, 4);
    member.compressed = little_endian(header + 18, 4);
    member.size = little_endian(header + 22, 4);
    const std::size_t name_and_extra =
        little_endian(header + 26, 2) + little_endian(header + 28, 2);
    // Bit 0 marks encryption and bit 6 strong encryption.
    if ((member.flags & 0x41) != 0)
      return fail("The zip archive is encrypted: decrypt it (unzip it) first");
    const bool sizes_after = (member.flags & 0x08) != 0;
    // Deflate marks its own last block, but stored data has no end mark, so without a size its end
    // cannot be found.
    if (method == 0 && (sizes_after || member.compressed == 0xffffffff))
      return fail(
          "The zip archive stores its file without saying its size up front: unzip it first");
    if (method != 0 && method != 8)
      return fail(fmt::format(
          "The zip archive's file is compressed by method {}; only deflate (8) and stored (0) "
          "can be read: unzip it first",
          method));
    read = take_raw(nullptr, name_and_extra);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return cut_short(compression_);
    stored_ = method == 0;
    member_ = member;
    if (stored_ && member.compressed == 0) member_->ended = true;
    return {};
  }

  // The archive after its one member: the checks of the data, then the central directory (a
  // second file's header instead is refused, so that no file is read for another).
  Status end_zip_member() {
    finished_ = true;
    char word[4];
    const auto take_word = [&]() -> Result<bool> { return take_raw(word, sizeof word); };
    std::uint32_t crc = member_->crc;
    bool zip64_sizes = false;
    if ((member_->flags & 0x08) != 0) {
      auto read = take_word();
      if (!read) return std::unexpected(std::move(read.error()));
      if (!*read) return cut_short(compression_);
      // The descriptor's signature is optional: without it, the word just read is already the
      // check sum.
      if (little_endian(word, 4) == kZipDescriptor) {
        read = take_word();
        if (!read) return std::unexpected(std::move(read.error()));
        if (!*read) return cut_short(compression_);
      }
      crc = little_endian(word, 4);
      // Two sizes of 4 bytes, or of 8 in the 64-bit format: told apart by what follows.
      read = take_raw(nullptr, 8);
      if (!read) return std::unexpected(std::move(read.error()));
      if (!*read) return cut_short(compression_);
      // Set for either width; it only says that the sizes may be 8 bytes each, and the next word
      // decides.
      zip64_sizes = true;
    } else if (!stored_ && member_->size != 0xffffffff && member_size_ != member_->size) {
      return corrupt(compression_, "the file's size differs from the size the archive records");
    }
    if (crc != crc_) return corrupt(compression_, "the file's check sum does not match");
    auto read = take_word();
    if (!read) return std::unexpected(std::move(read.error()));
    std::uint32_t next = *read ? little_endian(word, 4) : 0;
    // With 8-byte sizes the skip above covered the first size alone, and `next` is the low half of
    // the second. The first word taken here is its high half, the second the signature of the
    // following record.
    if (zip64_sizes && next != kZipLocalHeader && next != kZipCentralHeader && next != kZipEnd) {
      read = take_word();
      if (!read) return std::unexpected(std::move(read.error()));
      read = take_word();
      if (!read) return std::unexpected(std::move(read.error()));
      next = *read ? little_endian(word, 4) : 0;
    }
    if (next == kZipLocalHeader) return more_than_one_file();
    return {};
  }

  Compression compression_;
  RawRead read_raw_;
  std::vector<char> raw_;
  std::size_t raw_pos_ = 0;
  std::size_t raw_end_ = 0;
  bool raw_done_ = false;
  // Not the same as raw_done_: a decoder may still hold text after the last raw byte, and a zip
  // finishes with directory bytes left unread.
  bool finished_ = false;
  z_stream zlib_{};
  bool zlib_ready_ = false;
  ZSTD_DCtx* zstd_ = nullptr;
  // Starts true, so input that ends before its first frame is complete counts as cut short.
  bool frame_open_ = true;
  // Stays empty for gzip and zstd, which is how the shared code tells a zip member from them.
  std::optional<Member> member_;
  bool stored_ = false;
  std::uint64_t stored_read_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t member_size_ = 0;
};

Decompressor::Decompressor(Compression compression, RawRead read_raw, std::string_view head)
    : codec_(std::make_unique<Codec>(compression, std::move(read_raw), head)) {}

// Defined here because unique_ptr needs the complete Codec to delete it.
Decompressor::~Decompressor() = default;

Result<std::size_t> Decompressor::read(char* into, std::size_t size) {
  return codec_->read(into, size);
}

Result<std::string> decompress_whole(std::string bytes) {
  const Compression compression = compression_of(bytes);
  if (compression == Compression::None) return bytes;
  if (compression == Compression::Zip) {
    const std::string_view all = bytes;
    // Checked before unpacking, so an archive listing several files is refused without inflating
    // the first.
    if (auto one =
            check_single_file_zip(all.substr(all.size() - std::min(all.size(), kZipTailBytes)));
        !one)
      return std::unexpected(std::move(one.error()));
  }
  // A view into `bytes`, which must stay unchanged while the decompressor reads from it.
  std::string_view rest = bytes;
  const auto read_raw = [&](char* into, std::size_t size) -> Result<std::size_t> {
    const std::size_t take = std::min(size, rest.size());
    std::copy_n(rest.data(), take, into);
    rest.remove_prefix(take);
    return take;
  };
  // The head is empty because read_raw hands out the data from its first byte, the mark included.
  Decompressor decompressor(compression, read_raw, {});
  std::string text;
  for (;;) {
    const std::size_t at = text.size();
    // Grows by 1 MiB at first and by half once the text is over 2 MiB: 4 MiB of text gets room for
    // 2 MiB more. The resize after the read cuts off what was not filled.
    text.resize(at + std::max<std::size_t>(kRawBlock, at / 2));
    auto got = decompressor.read(text.data() + at, text.size() - at);
    if (!got) return std::unexpected(std::move(got.error()));
    text.resize(at + *got);
    if (*got == 0) break;
  }
  return text;
}

}  // namespace tuq
