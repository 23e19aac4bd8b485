/*
 * Reads an input shared by a group of processes, so that each member gets its own run of whole
 * records as text. A single file is cut by bytes and the cuts are then moved to record starts; a
 * directory is dealt out by whole files, and the repeated headers are dropped. The members go
 * through the same sequence of group::agree() and group::gather_each() calls, and a local failure
 * is kept in a Status until the next agree(). Returning early between two of these calls would
 * leave the other members in an exchange that this one does not join.
 */
#include "io/input_share.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/process_group.h"
#include "io/compressed_input.h"

namespace tuq {
namespace {

namespace fs = std::filesystem;

// Owns a file descriptor and closes it on leaving scope. Opening can fail: fd() is then negative
// and errno holds the cause, so callers test it before use. Copying is deleted because two owners
// would close the same descriptor twice.
class OpenFile {
 public:
  explicit OpenFile(const fs::path& path, int flags = 0)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

Failure open_failure(const fs::path& path, int error) {
  return Failure::from_errno(fmt::format("Failed to open input file: {}", path.string()), error);
}

Failure read_failure(const fs::path& path, int error) {
  return Failure::from_errno(fmt::format("Failed to read input file: {}", path.string()), error);
}

// Bytes [begin, end) of the file, fewer at its end.
Result<std::string> read_range(int fd, const fs::path& path, std::uint64_t begin,
                               std::uint64_t end) {
  // An end at or before the beginning gives an empty string and no read.
  std::string bytes(end > begin ? end - begin : 0, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pread() may return fewer bytes than asked, so the loop goes on from what is done; it takes
    // its own offset and leaves the file position alone.
    const ssize_t got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(begin + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(read_failure(path, errno));
    // The file ended before `end`; the resize below cuts off the zero bytes that were never
    // filled.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// The number's bytes in the machine's own order, for exchange as a string; from_bytes() is the
// inverse.
std::string as_bytes(std::uint64_t value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint64_t from_bytes(const std::string& bytes) {
  std::uint64_t value = 0;
  // Copies at most 8 bytes; missing ones stay zero, so an empty string reads as 0.
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

// Where the first record at or after `begin` starts: after the first line end outside quotes
// at or after begin - 1, or the file's end. `quoted` is whether begin - 1 lies inside quotes
// before its own byte is seen.
Result<std::uint64_t> record_start(int fd, const fs::path& path, std::uint64_t begin,
                                   std::uint64_t size, bool quoted) {
  if (begin == 0) return 0;
  constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
  // The search starts one byte early so that a line end just before `begin` counts: with begin 10
  // and LF at byte 9, the result is 9 + 0 + 1 = 10.
  for (std::uint64_t at = begin - 1; at < size; at += kStep) {
    auto block = read_range(fd, path, at, std::min(size, at + kStep));
    if (!block) return std::unexpected(std::move(block.error()));
    if (block->empty()) break;
    for (std::size_t i = 0; i < block->size(); ++i) {
      const char c = (*block)[i];
      // A doubled quote inside a quoted field flips the state twice and so leaves it as it was.
      if (c == '"') quoted = !quoted;
      if (c == '\n' && !quoted) return at + i + 1;
    }
  }
  return size;
}

// The start found by a member is also the end of the share before it, so neighbouring shares meet
// without a gap or an overlap, wherever the first cut fell.
Result<std::string> read_file_shares(const fs::path& path) {
  const auto members = static_cast<std::uint64_t>(group::size());
  const auto me = static_cast<std::uint64_t>(group::rank());
  const OpenFile file(path);
  struct stat info {};
  Status opened;
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0)
    opened = std::unexpected(open_failure(path, errno));
  else if (!S_ISREG(info.st_mode))
    opened = fail(fmt::format("Failed to open input file: {}", path.string()),
                  Failure("A group of processes splits a file or a directory of files; this "
                          "input is neither (save a pipe's data to a file first)"));
  if (auto agreed = group::agree(std::move(opened), "open the input"); !agreed)
    return std::unexpected(std::move(agreed.error()));

  // The lead's size, so that every range is cut from the same length.
  const std::uint64_t size = from_bytes(
      group::gather_each(me == 0 ? as_bytes(static_cast<std::uint64_t>(info.st_size)) : "",
                         "input size")
          .front());
  // The first size % members ranges get one byte more: 10 bytes among 3 members give [0, 4), [4,
  // 7) and [7, 10).
  const std::uint64_t begin = size / members * me + std::min(me, size % members);
  const std::uint64_t end = begin + size / members + (me < size % members ? 1 : 0);
  Result<std::string> range = read_range(file.fd(), path, begin, end);
  Status read = range ? Status{} : Status(std::unexpected(range.error()));
  if (auto agreed = group::agree(std::move(read), "read the input"); !agreed)
    return std::unexpected(std::move(agreed.error()));

  // Whether a cut lies inside quotes depends on all the text before it. Sending the parity of the
  // quote count spares each member from reading the ranges of the others.
  const bool odd_quotes = std::ranges::count(*range, '"') % 2 == 1;
  const std::vector<std::string> parities =
      group::gather_each(std::string(1, odd_quotes ? '1' : '0'), "quote parity");
  bool quoted = false;
  // Odd counts cancel in pairs: earlier ranges with 3, 2 and 1 quotes give true, false, true, so
  // this range begins outside quotes.
  for (std::uint64_t r = 0; r < me; ++r) quoted ^= parities[r] == "1";
  // Inside quotes just before begin - 1: undo that byte's own quote.
  Result<std::uint64_t> start = 0;
  if (begin > 0) {
    auto before = read_range(file.fd(), path, begin - 1, begin);
    if (!before) {
      start = std::unexpected(before.error());
    } else {
      if (*before == "\"") quoted = !quoted;
      start = record_start(file.fd(), path, begin, size, quoted);
    }
  }
  Status found = start ? Status{} : Status(std::unexpected(start.error()));
  if (auto agreed = group::agree(std::move(found), "record boundaries"); !agreed)
    return std::unexpected(std::move(agreed.error()));
  const std::vector<std::string> starts = group::gather_each(as_bytes(*start), "record boundaries");
  // The last member has no successor and reads up to the end of the file.
  const std::uint64_t share_end = me + 1 < members ? from_bytes(starts[me + 1]) : size;
  // Stays empty when one record runs across the whole range: this member's start and the next
  // one's are then the same place beyond it.
  Result<std::string> share = std::string();
  if (*start >= begin && share_end <= begin + range->size()) {
    // Cut in place: a copy would hold the process's bytes twice.
    share = std::move(*range);
    // The tail goes first, as both offsets count from `begin`. With begin 100, start 110 and
    // share_end 140, the text is cut to 40 bytes, then loses 10, leaving bytes 110 to 139.
    share->resize(static_cast<std::size_t>(share_end - begin));
    share->erase(0, static_cast<std::size_t>(*start - begin));
  } else if (share_end > *start) {
    // Read again rather than extended: growing the range would hold it twice while it moves.
    std::string().swap(*range);
    share = read_range(file.fd(), path, *start, share_end);
  }
  // Swapped, not assigned: assigning an empty string keeps the buffer.
  if (range) std::string().swap(*range);
  Status shared = share ? Status{} : Status(std::unexpected(share.error()));
  if (auto agreed = group::agree(std::move(shared), "read the input"); !agreed)
    return std::unexpected(std::move(agreed.error()));
  return share;
}

// The line end is part of the result, so erasing header.size() bytes later removes the whole line.
std::string first_line(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

// What a file of an input directory is when it is not a regular file, which it must be: a
// FIFO would block the run until a writer came, a device may never end.
std::optional<std::string_view> irregular_kind(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "not a file";
}

Failure irregular_failure(const fs::path& path, std::string_view kind) {
  return Failure(fmt::format("Failed to open input file: {}", path.string()),
                 Failure(fmt::format("It is {}; a directory of input files holds regular files "
                                     "only",
                                     kind)));
}

Result<std::string> read_whole(const fs::path& path) {
  // Without blocking, in case a FIFO took the file's place after the listing.
  const OpenFile file(path, O_NONBLOCK);
  struct stat info {};
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0)
    return std::unexpected(open_failure(path, errno));
  // Asked of the open descriptor and not of the path, so the answer is about the very file that is
  // read next.
  if (const auto kind = irregular_kind(info.st_mode))
    return std::unexpected(irregular_failure(path, *kind));
  auto bytes = read_range(file.fd(), path, 0, static_cast<std::uint64_t>(info.st_size));
  if (!bytes) return bytes;
  // Files are decompressed one by one, before their first lines are compared as text.
  auto text = decompress_whole(std::move(*bytes));
  if (!text)
    return fail(fmt::format("Failed to read input file: {}", path.string()),
                std::move(text.error()));
  return text;
}

// Each member lists the whole directory and picks its files by position, so the shares fit
// together only if the members see the same sorted list.
Result<std::string> read_directory_shares(const fs::path& directory) {
  const auto members = static_cast<std::size_t>(group::size());
  const auto me = static_cast<std::size_t>(group::rank());
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    // A link that leads nowhere is a file of the input that cannot be opened, not a gap.
    std::error_code kind;
    if (!it->is_directory(kind)) files.push_back(it->path());
  }
  std::ranges::sort(files);
  Status listed;
  if (error)
    listed = std::unexpected(open_failure(directory, error.value()));
  else if (files.empty())
    listed = fail(fmt::format("Failed to open input file: {}", directory.string()),
                  Failure("The directory holds no files"));
  for (const fs::path& file : files) {
    struct stat info {};
    // Keeps the first failure, including one from the listing above.
    if (!listed) break;
    // A link that leads nowhere fails when it is opened, with the system's own words.
    if (::stat(file.c_str(), &info) != 0) continue;
    if (const auto kind = irregular_kind(info.st_mode))
      listed = std::unexpected(irregular_failure(file, *kind));
  }
  if (auto agreed = group::agree(std::move(listed), "list the input"); !agreed)
    return std::unexpected(std::move(agreed.error()));

  // Consecutive files, the first members taking one more when the division leaves a rest: 5 files
  // between 2 members give files 0 to 2 and 3 to 4.
  const std::size_t first = files.size() / members * me + std::min(me, files.size() % members);
  const std::size_t count = files.size() / members + (me < files.size() % members ? 1 : 0);
  std::vector<std::string> texts;
  Status read;
  for (std::size_t f = first; f < first + count && read; ++f) {
    auto text = read_whole(files[f]);
    if (text)
      texts.push_back(std::move(*text));
    else
      read = std::unexpected(std::move(text.error()));
  }
  if (auto agreed = group::agree(std::move(read), "read the input"); !agreed)
    return std::unexpected(std::move(agreed.error()));

  // The first file falls to member 0, because the list is not empty and the extra files go to the
  // lowest ranks; the others send an empty string and take its header.
  const std::string header = group::gather_each(
      me == 0 && !texts.empty() ? first_line(texts.front()) : "", "input header")[0];
  std::string share;
  Status same;
  for (std::size_t i = 0; i < texts.size() && same; ++i) {
    std::string& text = texts[i];
    // `first + i` is the file's place in the whole list: just the very first file keeps its
    // header, so the shares joined in order read as one table.
    if (first + i > 0) {
      if (first_line(text) != header) {
        same = fail(fmt::format("Failed to read input file: {}", files[first + i].string()),
                    Failure(fmt::format("Its first line differs from the header of {}",
                                        files.front().string())));
        break;
      }
      text.erase(0, header.size());
    }
    share += text;
    // Without this the last record of one file and the first of the next would run together. It
    // looks past this member's own files, since the next file may be in the next share.
    if (!text.empty() && text.back() != '\n' && first + i + 1 < files.size()) share += '\n';
    // Frees the text once it is copied, so that the share and the texts are not both held in full.
    std::string().swap(text);
  }
  if (auto agreed = group::agree(std::move(same), "input header"); !agreed)
    return std::unexpected(std::move(agreed.error()));
  return share;
}

}  // namespace

bool is_compressed_file(const fs::path& input) {
  const OpenFile file(input, O_NONBLOCK);
  struct stat info {};
  // What cannot be opened or is not a regular file counts as not compressed; the cause is left for
  // the code that goes on to read the input.
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto head = read_range(file.fd(), input, 0, kCompressionMagicBytes);
  return head && compression_of(*head) != Compression::None;
}

Result<std::string> read_shared_input(const fs::path& input) {
  std::error_code error;
  // A path that cannot be examined is not taken for a directory, so its failure is reported by
  // read_file_shares() on opening.
  if (fs::is_directory(input, error)) return read_directory_shares(input);
  return read_file_shares(input);
}

}  // namespace tuq
