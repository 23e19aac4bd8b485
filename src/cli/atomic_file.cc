#include "cli/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace tuq::cli {
namespace fs = std::filesystem;

namespace {
Failure os_error(int error_number) { return Failure::os_error(error_number); }

constexpr std::string_view kTempMarker = ".tuq-tmp-";
constexpr std::size_t kTempSuffix = 6;  // random letters, as mkstemp would

// Temporary files the signal handler removes. A slot is claimed, filled, then published
// (state 2); the handler reads only published slots, so it never sees a half-written path.
struct TempSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 published
  char path[PATH_MAX];
};
std::array<TempSlot, 8> temp_slots;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void remove_temporaries_and_reraise(int signal_number) {
  for (TempSlot& slot : temp_slots)
    if (slot.state.load() == 2) ::unlink(slot.path);
  // Die of the same signal, so the parent sees what ended the run.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_signal_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      // A signal the parent chose to ignore (a background job's SIGINT) stays ignored.
      if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        continue;
      struct sigaction action {};
      action.sa_handler = remove_temporaries_and_reraise;
      ::sigemptyset(&action.sa_mask);
      ::sigaddset(&action.sa_mask, SIGINT);
      ::sigaddset(&action.sa_mask, SIGTERM);
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

// Returns the slot, or -1 when all are taken or the path does not fit (the file is then only
// left behind on a signal, and the next writer of the target removes it).
int register_temporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  install_signal_cleanup();
  for (std::size_t i = 0; i < temp_slots.size(); ++i) {
    int expected = 0;
    if (!temp_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(temp_slots[i].path, path.c_str(), path.size() + 1);
    temp_slots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void unregister_temporary(int slot) {
  if (slot >= 0) temp_slots[static_cast<std::size_t>(slot)].state.store(0);
}

// Removes the temporary files of `target_name` in `directory` that no writer holds locked:
// the leftovers of a writer that was killed before it could remove its own.
void remove_abandoned_temporaries(const fs::path& directory, const std::string& target_name) {
  const std::string prefix = "." + target_name + std::string(kTempMarker);
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTempSuffix || !name.starts_with(prefix)) continue;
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

// A fresh name for a temporary file of `resolved`, in the form mkstemp would give.
std::string temporary_name(const fs::path& resolved) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  fs::path directory = resolved.parent_path();
  if (directory.empty()) directory = ".";
  std::string name = "." + resolved.filename().string() + std::string(kTempMarker);
  for (std::size_t i = 0; i < kTempSuffix; ++i) name += kLetters[random() % kLetters.size()];
  return (directory / name).string();
}

struct LockedTemporary {
  int fd;
  int slot;
  std::string path;
};

// Creates and locks a temporary file for `resolved`. The name is handed to the signal handler
// before the file is created, so that no moment exists in which a signal would leave it
// behind. A cleaner of another run may unlink the file between its creation and the lock, so
// the name is checked to still be ours afterwards.
Result<LockedTemporary> create_locked_temporary(const fs::path& resolved) {
  fs::path directory = resolved.parent_path();
  if (directory.empty()) directory = ".";
  remove_abandoned_temporaries(directory, resolved.filename().string());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = temporary_name(resolved);
    const int slot = register_temporary(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      unregister_temporary(slot);
      if (err == EEXIST) continue;
      return std::unexpected(os_error(err));
    }
    if (::flock(fd, LOCK_EX) != 0) {
      const int err = errno;
      ::unlink(path.c_str());
      unregister_temporary(slot);
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return LockedTemporary{fd, slot, std::move(path)};
    unregister_temporary(slot);
    ::close(fd);
  }
  return std::unexpected(os_error(EEXIST));
}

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
      return AtomicFile(target, {}, direct, -1);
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
    return AtomicFile(resolved, {}, direct, -1);
  }
  auto created = create_locked_temporary(resolved);
  if (!created) return std::unexpected(std::move(created.error()));
  const int fd = created->fd;
  const int slot = created->slot;
  const std::string& pattern = created->path;
  // Created 0600 so that no one reads it half-written under looser permissions; give it the
  // permissions a plain create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::stat(resolved.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, 0666 & ~mask);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int err = errno;
    ::unlink(pattern.c_str());
    unregister_temporary(slot);
    ::close(fd);
    return std::unexpected(os_error(err));
  }
  return AtomicFile(resolved, pattern, file, slot);
}

AtomicFile::AtomicFile(fs::path target, fs::path temp, std::FILE* file, int slot)
    : target_(std::move(target)), temp_(std::move(temp)), file_(file), slot_(slot) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      file_(other.file_),
      slot_(other.slot_),
      finished_(other.finished_) {
  other.file_ = nullptr;
  other.temp_.clear();
  other.slot_ = -1;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  // Unlink while the lock is held, so a cleaner never sees the file unlocked under its name.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  unregister_temporary(slot_);
  slot_ = -1;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  temp_.clear();
}

Status AtomicFile::write(std::string_view bytes) {
  if (!file_ || finished_) return std::unexpected(os_error(EBADF));
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    int err = errno ? errno : EIO;
    discard();
    return std::unexpected(os_error(err));
  }
  return {};
}

Status AtomicFile::finish() {
  if (!file_) return std::unexpected(os_error(EBADF));
  if (finished_) return {};
  int err = 0;
  if (std::fflush(file_) != 0) err = errno ? errno : EIO;
  if (!err && !temp_.empty() && ::fsync(::fileno(file_)) != 0) err = errno;
  if (err) {
    discard();
    return std::unexpected(os_error(err));
  }
  finished_ = true;
  return {};
}

Status AtomicFile::commit() {
  if (auto finished = finish(); !finished) return finished;
  // The file stays open (and locked) until the rename has given it the target's name.
  int err = 0;
  if (!temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    discard();
    return std::unexpected(os_error(err));
  }
  temp_.clear();
  unregister_temporary(slot_);
  slot_ = -1;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // A direct target reports its write errors at the close.
  if (!closed) return std::unexpected(os_error(errno ? errno : EIO));
  return {};
}

void AtomicFile::remove_target() const {
  if (!temp_.empty()) ::unlink(target_.c_str());
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  auto file = AtomicFile::open(target);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

}  // namespace tuq::cli
