#include "cli/input_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <new>

#include "cli/line_meter.h"
#include "cli/output_paths.h"
#include "io/compressed_input.h"

namespace tuq::cli {

// Reads a file descriptor through a fixed buffer. Every block read is added to a running hash,
// so that a later read of the same file can tell whether it sees the same bytes.
//
// A compressed file (compressed_input.h) is read through its decompressor, and what the
// buffer hands out, hashes and measures is the text inside.
//
// A failed read or an overlong line is remembered and thrown from underflow: the istream
// catches it and sets its bad bit, which readers check, where returning end-of-file would
// pass a cut-off input for a whole one.
class InputFile::Buffer : public std::streambuf {
 public:
  // `head`: the file's first bytes, already read to tell its compression; `text_size`: the
  // size of a compressed file's text, when its records give it.
  Buffer(int fd, Compression compression, std::string_view head,
         std::optional<std::uint64_t> text_size)
      : fd_(fd),
        data_(std::make_unique<char[]>(kReadBuffer)),
        hash_(XXH3_createState()),
        text_size_(text_size) {
    if (!hash_) throw std::bad_alloc();
    XXH3_64bits_reset(hash_.get());
    if (compression == Compression::None) {
      std::copy(head.begin(), head.end(), data_.get());
      setg(data_.get(), data_.get(), data_.get() + head.size());
      took(data_.get(), head.size());
      return;
    }
    decompressor_ = std::make_unique<Decompressor>(
        compression,
        [this](char* into, std::size_t size) -> Result<std::size_t> {
          const ssize_t got = read_descriptor(into, size);
          if (got < 0) return std::unexpected(Failure::os_error(errno));
          return static_cast<std::size_t>(got);
        },
        head);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() override { close(); }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::optional<Failure>& failure() const { return failure_; }

  std::optional<std::uint64_t> fingerprint() const {
    if (!from_start_) return std::nullopt;
    return XXH3_64bits_digest(hash_.get());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (fd_ < 0 || failure_ || at_end_) return traits_type::eof();
    const std::size_t got = fill(data_.get(), kReadBuffer);
    if (got == 0) return traits_type::eof();
    took(data_.get(), static_cast<std::size_t>(got));
    setg(data_.get(), data_.get(), data_.get() + got);
    return traits_type::to_int_type(*gptr());
  }

  // A read of megabytes (a loader's chunk) goes from the descriptor straight into the caller's
  // memory: through the buffer it would be copied twice and cost a system call every 8 KiB.
  std::streamsize xsgetn(char* to, std::streamsize count) override {
    const auto want = static_cast<std::size_t>(count);
    std::size_t done = std::min(want, static_cast<std::size_t>(egptr() - gptr()));
    std::copy_n(gptr(), done, to);
    gbump(static_cast<int>(done));
    while (done < want) {
      if (want - done < kReadBuffer) {
        if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
        const std::size_t take = std::min(want - done, static_cast<std::size_t>(egptr() - gptr()));
        std::copy_n(gptr(), take, to + done);
        gbump(static_cast<int>(take));
        done += take;
        continue;
      }
      if (fd_ < 0 || failure_ || at_end_) break;
      const std::size_t got = fill(to + done, want - done);
      if (got == 0) break;
      took(to + done, got);
      done += got;
    }
    return static_cast<std::streamsize>(done);
  }

  // A compressed file answers the loader's question the same way, from the text size its
  // records give, without reading ahead: a seek to the end and back to where the reading is.
  // Seeking works where the descriptor seeks (a regular file, not compressed), so that the loader
  // can learn the input's size and reserve for it; on a pipe it fails and the loader does without.
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (decompressor_ && offset == 0) {
      if (dir == std::ios_base::end && text_size_) {
        at_end_ = true;
        return pos_type(static_cast<off_type>(*text_size_));
      }
      if (dir == std::ios_base::cur)
        return pos_type(static_cast<off_type>(at_end_ ? *text_size_ : text_position()));
    }
    if (fd_ < 0 || decompressor_) return pos_type(off_type(-1));
    if (dir == std::ios_base::cur) {
      const off_t here = ::lseek(fd_, 0, SEEK_CUR);
      if (here < 0) return pos_type(off_type(-1));
      const off_type logical = here - (egptr() - gptr());
      if (offset == 0) return pos_type(logical);
      return seek_to(logical + offset, SEEK_SET);
    }
    return seek_to(offset, dir == std::ios_base::beg ? SEEK_SET : SEEK_END);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    if (decompressor_ && static_cast<std::uint64_t>(off_type(position)) == text_position()) {
      at_end_ = false;
      return position;
    }
    if (fd_ < 0 || decompressor_) return pos_type(off_type(-1));
    return seek_to(off_type(position), SEEK_SET);
  }

 private:
  ssize_t read_descriptor(char* into, std::size_t size) {
    ssize_t got = 0;
    do {
      got = ::read(fd_, into, size);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  // Bytes of a compressed file's text handed to the reader so far.
  std::uint64_t text_position() const {
    return text_read_ - static_cast<std::uint64_t>(egptr() - gptr());
  }

  // Up to `size` bytes of the input's text, 0 at its end; a failure stops the reading.
  std::size_t fill(char* into, std::size_t size) {
    if (decompressor_) {
      auto got = decompressor_->read(into, size);
      if (!got) stop(std::move(got.error()));
      text_read_ += *got;
      return *got;
    }
    const ssize_t got = read_descriptor(into, size);
    if (got < 0) stop(Failure::os_error(errno));
    return static_cast<std::size_t>(got);
  }

  [[noreturn]] void stop(Failure failure) {
    const int err = errno;
    failure_ = std::move(failure);
    errno = err;
    throw std::ios_base::failure(failure_->message());
  }

  // Every block read passes here once, in input order.
  void took(const char* block, std::size_t got) {
    if (auto failure = lines_.took(block, got)) {
      errno = EFBIG;
      stop(std::move(*failure));
    }
    XXH3_64bits_update(hash_.get(), block, got);
  }

  pos_type seek_to(off_type offset, int whence) {
    const off_t to = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (to < 0) return pos_type(off_type(-1));
    setg(nullptr, nullptr, nullptr);
    // The hash covers the bytes read since this position.
    XXH3_64bits_reset(hash_.get());
    from_start_ = to == 0;
    lines_ = LineMeter();
    return pos_type(static_cast<off_type>(to));
  }

  struct FreeHash {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
  };

  int fd_;
  std::unique_ptr<char[]> data_;
  std::unique_ptr<XXH3_state_t, FreeHash> hash_;
  std::unique_ptr<Decompressor> decompressor_;
  std::optional<std::uint64_t> text_size_;
  std::uint64_t text_read_ = 0;  // bytes of text decompressed
  bool at_end_ = false;          // a compressed file's seek to its end, until the seek back
  bool from_start_ = true;
  LineMeter lines_;  // since the start (or the last seek)
  std::optional<Failure> failure_;
};

InputFile::InputFile() = default;
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;
InputFile::~InputFile() = default;

void InputFile::close() { buffer_->close(); }

std::optional<std::uint64_t> InputFile::fingerprint() const { return buffer_->fingerprint(); }

std::optional<Failure> InputFile::failure() const {
  if (!buffer_->failure()) return std::nullopt;
  return Failure(context_, *buffer_->failure());
}

Result<InputFile> InputFile::open(const std::filesystem::path& path, std::string_view failure) {
  const std::string context = std::string(failure) + ": " + display_path(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failure::from_errno(context, errno));
  struct stat st {};
  // A directory opens for reading on Linux; reported here so that the OS error names it.
  const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
  if (err) {
    ::close(fd);
    return std::unexpected(Failure::from_errno(context, err));
  }
  // The first bytes tell a compressed file from text, whatever its name.
  char head[kCompressionMagicBytes];
  std::size_t head_size = 0;
  while (head_size < sizeof head) {
    const ssize_t got = ::read(fd, head + head_size, sizeof head - head_size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int read_error = errno;
      ::close(fd);
      return std::unexpected(Failure::from_errno(context, read_error));
    }
    if (got == 0) break;
    head_size += static_cast<std::size_t>(got);
  }
  const Compression compression = compression_of(std::string_view(head, head_size));
  InputFile file;
  file.regular_ = S_ISREG(st.st_mode);
  file.context_ = "Failed to read input file: " + display_path(path);
  std::optional<std::uint64_t> text_size;
  if (compression != Compression::None && file.regular_) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto read_at = [&](std::uint64_t at, std::size_t count) {
      std::string bytes(count, '\0');
      const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(at));
      bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
      return bytes;
    };
    const std::size_t tail_bytes = compression == Compression::Zip ? kZipTailBytes : 4;
    const std::string first =
        read_at(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kCompressionHeadBytes)));
    const std::string last =
        read_at(size - std::min<std::uint64_t>(size, tail_bytes),
                static_cast<std::size_t>(std::min<std::uint64_t>(size, tail_bytes)));
    // Refused before any reading when the archive's directory says it holds several files.
    if (auto one = compression == Compression::Zip ? check_single_file_zip(last) : Status{}; !one) {
      ::close(fd);
      return std::unexpected(Failure(file.context_, std::move(one.error())));
    }
    text_size = text_size_hint(compression, first, last, size);
  }
  file.buffer_ =
      std::make_unique<Buffer>(fd, compression, std::string_view(head, head_size), text_size);
  file.stream_ = std::make_unique<std::istream>(file.buffer_.get());
  return file;
}

}  // namespace tuq::cli
