#include "cli/run_input.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <ios>
#include <new>
#include <sstream>
#include <system_error>
#include <vector>

#include "cli/line_meter.h"
#include "cli/output_paths.h"
#include "core/huge_pages.h"
#include "core/process_group.h"
#include "io/input_share.h"

namespace tuq::cli {

// Every process's share in rank order, on every process: a share goes from its process to all
// a piece at a time when the reader reaches it, so a process holds what is left of its own share
// and the piece being read rather than the whole input. Every process reads the same bytes the
// same way, so all of them meet in each piece's broadcast in the same order.
class ShareStream : public std::streambuf {
 public:
  // Every process constructs its stream at the same point of the run: the share sizes are
  // gathered here.
  ShareStream(std::string mine, std::uint64_t piece, std::string context)
      : mine_(std::move(mine)),
        piece_(std::max<std::uint64_t>(piece, 1)),
        context_(std::move(context)) {
    if (!state_) throw std::bad_alloc();
    XXH3_64bits_reset(state_.get());
    std::uint64_t own = mine_.size();
    for (const std::string& size : group::gather_each(
             std::string_view(reinterpret_cast<const char*>(&own), sizeof own), "input size")) {
      std::uint64_t bytes = 0;
      std::memcpy(&bytes, size.data(), std::min(size.size(), sizeof bytes));
      sizes_.push_back(bytes);
      total_ += bytes;
    }
  }

  // xxHash of the bytes handed out, the whole input's once it is read to its end.
  std::uint64_t hash() const { return XXH3_64bits_digest(state_.get()); }
  const std::optional<Failure>& failure() const { return failure_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (at_end_) return traits_type::eof();
    before_ += current_.size();
    current_ = std::string();
    while (next_ < group::size()) {
      const int root = next_;
      const std::uint64_t size = sizes_[static_cast<std::size_t>(root)];
      if (sent_ >= size) {
        ++next_;
        sent_ = 0;
        continue;
      }
      const auto piece = static_cast<std::size_t>(std::min(piece_, size - sent_));
      const bool own = root == group::rank();
      current_ =
          group::broadcast(own ? mine_.substr(sent_, piece) : std::string(), root, "input rows");
      // The piece sent is not read again: its memory goes back as the table fills.
      if (own) release_pages(mine_.data() + sent_, piece);
      sent_ += piece;
      if (own && sent_ >= size) std::string().swap(mine_);
      if (current_.empty()) continue;
      XXH3_64bits_update(state_.get(), current_.data(), current_.size());
      // Thrown for the stream to set its bad bit, which readers check: every process reads
      // the same bytes, so all of them stop at the same line.
      if (auto overlong = lines_.took(current_.data(), current_.size())) {
        failure_ = Failure(context_, std::move(*overlong));
        throw std::ios_base::failure(failure_->message());
      }
      setg(current_.data(), current_.data(), current_.data() + current_.size());
      return traits_type::to_int_type(*gptr());
    }
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
  }

  // The loader asks how many bytes remain by seeking to the end and back: both are answered
  // from the gathered sizes, without reading ahead. Any other seek fails.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (dir == std::ios_base::end && off == 0) {
      at_end_ = true;
      return static_cast<off_type>(total_);
    }
    if (dir == std::ios_base::cur && off == 0) return at_end_ ? total_ : position();
    return pos_type(off_type(-1));
  }
  pos_type seekpos(pos_type at, std::ios_base::openmode) override {
    if (static_cast<std::uint64_t>(at) != position()) return pos_type(off_type(-1));
    at_end_ = false;
    return at;
  }

 private:
  std::uint64_t position() const { return before_ + static_cast<std::uint64_t>(gptr() - eback()); }

  std::string mine_;
  std::uint64_t piece_;
  std::string current_;
  std::vector<std::uint64_t> sizes_;  // every process's share, in rank order
  int next_ = 0;                      // the process whose share is being read
  std::uint64_t sent_ = 0;            // bytes of its share read so far
  std::uint64_t before_ = 0;          // bytes of the shares before the current one
  std::uint64_t total_ = 0;
  bool at_end_ = false;
  std::string context_;
  LineMeter lines_;
  std::optional<Failure> failure_;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state_{XXH3_createState(),
                                                                  XXH3_freeState};
};

RunInput::RunInput() = default;
RunInput::RunInput(RunInput&&) noexcept = default;
RunInput& RunInput::operator=(RunInput&&) noexcept = default;
RunInput::~RunInput() = default;

Result<RunInput> RunInput::open(const std::filesystem::path& path, std::uint64_t piece) {
  RunInput input;
  std::error_code error;
  if (group::size() == 1 && !std::filesystem::is_directory(path, error)) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    input.file_.emplace(std::move(*file));
    return input;
  }
  // A compressed file has no byte at which a share could start: every process inflates the
  // whole of it instead, which is as quick as one process doing it while the others wait, and
  // sends nothing. The parsing is still divided, by chunks, as for the shares.
  if (group::size() > 1 && is_compressed_file(path)) {
    auto file = InputFile::open(path);
    Status opened = file ? Status{} : Status(std::unexpected(file.error()));
    if (auto agreed = group::agree(std::move(opened), "open the input"); !agreed)
      return std::unexpected(std::move(agreed.error()));
    input.file_.emplace(std::move(*file));
    return input;
  }
  auto share = read_shared_input(path);
  if (!share) return std::unexpected(std::move(share.error()));
  input.joined_regular_ = std::filesystem::is_regular_file(path, error);
  input.shares_ = std::make_unique<ShareStream>(std::move(*share), piece,
                                                "Failed to read input file: " + display_path(path));
  input.joined_ = std::make_unique<std::istream>(input.shares_.get());
  return input;
}

Result<RunInput> RunInput::open_file(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  RunInput input;
  input.file_.emplace(std::move(*file));
  return input;
}

Result<RunInput> RunInput::open_folder(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_directory(path, error))
    return fail(
        fmt::format("--id-from-file reads a folder of files, one a building; {} is not "
                    "a folder",
                    display_path(path)));
  RunInput input;
  input.joined_ = std::make_unique<std::istringstream>();
  return input;
}

std::istream& RunInput::stream() { return file_ ? file_->stream() : *joined_; }

bool RunInput::is_regular() const {
  if (file_) return file_->is_regular();
  return joined_regular_;
}

std::optional<std::uint64_t> RunInput::fingerprint() const {
  if (file_) return file_->fingerprint();
  return shares_ ? std::optional(shares_->hash()) : std::nullopt;
}

std::optional<Failure> RunInput::failure() const {
  if (file_) return file_->failure();
  return shares_ ? shares_->failure() : std::nullopt;
}

void RunInput::close() {
  if (file_) file_->close();
  joined_.reset();
  shares_.reset();
}

}  // namespace tuq::cli
