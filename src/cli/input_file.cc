#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/output_paths.h"

namespace tuq::cli {
namespace {

// Checks up front that the input is a readable file and not a directory, so that the OS error
// is reported at the open step.
Status check_input_readable(const std::filesystem::path& input) {
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failure::os_error(errno));
  struct stat st {};
  const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
  ::close(fd);
  if (err) return std::unexpected(Failure::os_error(err));
  return {};
}

}  // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  const std::string context = "Failed to open input file: " + display_path(path);
  if (auto readable = check_input_readable(path); !readable)
    return fail(context, std::move(readable.error()));
  InputFile file;
  file.buffer_ = std::make_unique<char[]>(kReadBuffer);
  file.stream_ = std::make_unique<std::ifstream>();
  file.stream_->rdbuf()->pubsetbuf(file.buffer_.get(), kReadBuffer);
  errno = 0;
  file.stream_->open(path, std::ios::binary);
  if (!*file.stream_) return std::unexpected(Failure::from_errno(context, errno ? errno : EIO));
  return file;
}

}  // namespace tuq::cli
