#include "cli/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <random>

#include "cli/output_paths.h"
#include "cli/signal_cleanup.h"

namespace tuq::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRandomLetters = 6;  // as mkstemp would

std::string prefix_with(std::string_view marker, std::string_view target_name) {
  return fmt::format("{}{:016x}-", marker, XXH3_64bits(target_name.data(), target_name.size()));
}

}  // namespace

std::string temporary_prefix(std::string_view target_name) {
  return prefix_with(".tuq-tmp-", target_name);
}

std::string kept_prefix(std::string_view target_name) {
  return prefix_with(".tuq-old-", target_name);
}

fs::path random_name(const fs::path& directory, std::string_view prefix) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  std::string name(prefix);
  for (std::size_t i = 0; i < kRandomLetters; ++i) name += kLetters[random() % kLetters.size()];
  return directory / name;
}

void remove_abandoned(const fs::path& directory, std::string_view prefix) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) continue;
    const fs::path candidate = directory / std::string(name);
    const int fd =
        ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // Unlink only the file that was locked: the name must still refer to it.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(candidate.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      ::unlink(candidate.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// The name is handed to the signal handler before the file is created, so that no moment
// exists in which a signal would leave it behind. A cleaner of another run may unlink the file
// between its creation and the lock, so the name is checked to still be ours afterwards.
Result<StagedFile> StagedFile::temporary(const fs::path& target, mode_t mode) {
  const fs::path directory = directory_of(target);
  const std::string prefix = temporary_prefix(target.filename().native());
  remove_abandoned(directory, prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = random_name(directory, prefix);
    const int slot = register_temporary(path.native());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      unregister_temporary(slot);
      if (err == EEXIST) continue;
      return std::unexpected(Failure::os_error(err));
    }
    if (::flock(fd, LOCK_EX) != 0) {
      const int err = errno;
      ::unlink(path.c_str());
      unregister_temporary(slot);
      ::close(fd);
      return std::unexpected(Failure::os_error(err));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      // Another run's cleaner took the name before the lock: it is not ours to remove.
      unregister_temporary(slot);
      ::close(fd);
      continue;
    }
    // Created 0600 so that no one reads it half-written under looser permissions.
    ::fchmod(fd, mode);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      const int err = errno;
      ::unlink(path.c_str());
      unregister_temporary(slot);
      ::close(fd);
      return std::unexpected(Failure::os_error(err));
    }
    return StagedFile(target, path, file, slot);
  }
  return std::unexpected(Failure::os_error(EEXIST));
}

Result<StagedFile> StagedFile::direct(const fs::path& target, int fd) {
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(Failure::os_error(err));
  }
  return StagedFile(target, {}, file, -1);
}

StagedFile::StagedFile(fs::path target, fs::path temp, std::FILE* file, int slot)
    : target_(std::move(target)), temp_(std::move(temp)), file_(file), slot_(slot) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      file_(other.file_),
      slot_(other.slot_),
      finished_(other.finished_) {
  other.file_ = nullptr;
  other.temp_.clear();
  other.slot_ = -1;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  // Unlink while the lock is held, so a cleaner never sees the file unlocked under its name.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  unregister_temporary(slot_);
  slot_ = -1;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  temp_.clear();
}

Status StagedFile::write(std::string_view bytes) {
  if (!file_ || finished_) return std::unexpected(Failure::os_error(EBADF));
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    const int err = errno ? errno : EIO;
    discard();
    return std::unexpected(Failure::os_error(err));
  }
  return {};
}

Status StagedFile::finish() {
  if (!file_) return std::unexpected(Failure::os_error(EBADF));
  if (finished_) return {};
  int err = 0;
  errno = 0;
  if (std::fflush(file_) != 0) err = errno ? errno : EIO;
  if (!err && !temp_.empty() && ::fsync(::fileno(file_)) != 0) err = errno;
  // A direct target has nothing left to do at the commit: it reports its errors now.
  if (!err && temp_.empty()) {
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) err = errno ? errno : EIO;
  }
  if (err) {
    discard();
    return std::unexpected(Failure::os_error(err));
  }
  finished_ = true;
  return {};
}

void StagedFile::renamed() {
  temp_.clear();
  unregister_temporary(slot_);
  slot_ = -1;
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace tuq::cli
