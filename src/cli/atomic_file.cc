#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tuq::cli {
namespace fs = std::filesystem;

namespace {
Failure os_error(int error_number) { return Failure::os_error(error_number); }
}  // namespace

bool is_same_file(const fs::path& candidate, const fs::path& original) {
  struct stat a {};
  struct stat b {};
  if (::stat(candidate.c_str(), &a) != 0 || ::stat(original.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<AtomicFile> AtomicFile::open(const fs::path& target) {
  // A target that is our own standard output or error (/dev/stdout, or the file it is
  // redirected to) is written through that stream: reopening it would truncate the log lines
  // it already holds, and a rename would detach the stream from the file.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat open_stream {};
      if (::fstat(stream, &open_stream) != 0 || open_stream.st_dev != st.st_dev ||
          open_stream.st_ino != st.st_ino)
        continue;
      std::fflush(stream == STDOUT_FILENO ? stdout : stderr);
      const int fd = ::dup(stream);
      std::FILE* direct = fd < 0 ? nullptr : ::fdopen(fd, "wb");
      if (!direct) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return std::unexpected(os_error(err));
      }
      return AtomicFile(target, {}, direct);
    }
  }
  // Follow a symlink so that the link stays and the file it points to is replaced.
  fs::path resolved = target;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    resolved = fs::weakly_canonical(target, ec);
    if (ec) resolved = target;
  }
  if (::stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::FILE* direct = std::fopen(resolved.c_str(), "wb");
    if (!direct) return std::unexpected(os_error(errno));
    return AtomicFile(resolved, {}, direct);
  }
  fs::path directory = resolved.parent_path();
  if (directory.empty()) directory = ".";
  std::string pattern = (directory / ("." + resolved.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    return std::unexpected(os_error(errno));
  }
  // mkstemp creates 0600; give the file the permissions a plain create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::stat(resolved.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, 0666 & ~mask);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return std::unexpected(os_error(err));
  }
  return AtomicFile(resolved, pattern, file);
}

AtomicFile::AtomicFile(fs::path target, fs::path temp, std::FILE* file)
    : target_(std::move(target)), temp_(std::move(temp)), file_(file) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), file_(other.file_) {
  other.file_ = nullptr;
  other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status AtomicFile::write(std::string_view bytes) {
  if (!file_) return std::unexpected(os_error(EBADF));
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    int err = errno ? errno : EIO;
    discard();
    return std::unexpected(os_error(err));
  }
  return {};
}

Status AtomicFile::commit() {
  if (!file_) return std::unexpected(os_error(EBADF));
  int err = 0;
  if (std::fflush(file_) != 0) err = errno ? errno : EIO;
  if (!err && !temp_.empty() && ::fsync(::fileno(file_)) != 0) err = errno;
  if (std::fclose(file_) != 0 && !err) err = errno ? errno : EIO;
  file_ = nullptr;
  if (!err && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    discard();
    return std::unexpected(os_error(err));
  }
  temp_.clear();
  return {};
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  auto file = AtomicFile::open(target);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

}  // namespace tuq::cli
