#include "cli/run_input.h"

#include <xxhash.h>

#include <system_error>

#include "core/process_group.h"
#include "io/input_share.h"

namespace tuq::cli {

Result<RunInput> RunInput::open(const std::filesystem::path& path) {
  RunInput input;
  std::error_code error;
  if (group::size() == 1 && !std::filesystem::is_directory(path, error)) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    input.file_.emplace(std::move(*file));
    return input;
  }
  auto text = read_shared_input(path);
  if (!text) return std::unexpected(std::move(text.error()));
  input.joined_hash_ = XXH3_64bits(text->data(), text->size());
  input.joined_regular_ = std::filesystem::is_regular_file(path, error);
  input.joined_ = std::make_unique<std::istringstream>(std::move(*text));
  return input;
}

std::istream& RunInput::stream() { return file_ ? file_->stream() : *joined_; }

bool RunInput::is_regular() const {
  if (file_) return file_->is_regular();
  return joined_regular_;
}

std::optional<std::uint64_t> RunInput::fingerprint() const {
  if (file_) return file_->fingerprint();
  return joined_hash_;
}

std::optional<Failure> RunInput::failure() const {
  if (file_) return file_->failure();
  return std::nullopt;
}

void RunInput::close() {
  if (file_) file_->close();
  joined_.reset();
}

}  // namespace tuq::cli
