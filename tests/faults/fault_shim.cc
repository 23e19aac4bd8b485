// Preloaded into the binary by the fault scripts (LD_PRELOAD) to make the system calls fail
// where a failing machine would, or to deliver a signal at a chosen moment:
//   TUQ_FAULT_READ_FILE=name TUQ_FAULT_READ_AFTER=n   reads of the file whose path ends in
//       "/name" fail with EIO once n bytes of it were read (counted over every opening)
//   TUQ_FAULT_RENAME=n          the n-th rename fails with EIO
//   TUQ_FAULT_RENAME_SIGNAL=n:s signal s is raised just before the n-th rename
//   TUQ_FAULT_PLACE=n           the n-th rename of a staged file (".tuq-tmp-") fails with EIO
//   TUQ_FAULT_KEPT_UNLINK_SIGNAL=n:s  signal s is raised just before the n-th unlink of a
//       replaced file's kept name (".tuq-old-"), once the commit has put its set in place
//   TUQ_FAULT_FSYNC_SIGNAL=s    signal s is raised at the first fsync

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

long number(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : otherwise;
}

bool names_watched_file(int fd) {
  const char* watched = std::getenv("TUQ_FAULT_READ_FILE");
  if (!watched) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  const std::string_view target(path, static_cast<std::size_t>(n));
  return target.ends_with("/" + std::string(watched));
}

// Whether "n:s" in the variable `name` asks for signal s at the count `n`.
int signal_at(const char* name, long count) {
  const char* text = std::getenv(name);
  if (!text) return 0;
  const char* colon = std::strchr(text, ':');
  return colon && std::strtol(text, nullptr, 10) == count ? std::atoi(colon + 1) : 0;
}

long renames = 0;
long placements = 0;
long kept_unlinks = 0;
long watched_bytes = 0;
bool fsync_signalled = false;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (!names_watched_file(fd)) return real(fd, buffer, count);
  const long after = number("TUQ_FAULT_READ_AFTER", -1);
  if (after >= 0 && watched_bytes >= after) {
    errno = EIO;
    return -1;
  }
  if (after >= 0) count = std::min<size_t>(count, static_cast<size_t>(after - watched_bytes));
  const ssize_t got = real(fd, buffer, count);
  if (got > 0) watched_bytes += got;
  return got;
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  ++renames;
  if (const char* rename_signal = std::getenv("TUQ_FAULT_RENAME_SIGNAL")) {
    const char* colon = std::strchr(rename_signal, ':');
    if (colon && std::strtol(rename_signal, nullptr, 10) == renames) ::raise(std::atoi(colon + 1));
  }
  if (number("TUQ_FAULT_RENAME", 0) == renames) {
    errno = EIO;
    return -1;
  }
  if (std::strstr(from, ".tuq-tmp-") && number("TUQ_FAULT_PLACE", 0) == ++placements) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

extern "C" int unlink(const char* path) {
  static const auto real = next<int (*)(const char*)>("unlink");
  if (std::strstr(path, ".tuq-old-"))
    if (const int s = signal_at("TUQ_FAULT_KEPT_UNLINK_SIGNAL", ++kept_unlinks)) ::raise(s);
  return real(path);
}

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  const long signal_number = number("TUQ_FAULT_FSYNC_SIGNAL", 0);
  if (signal_number > 0 && !fsync_signalled) {
    fsync_signalled = true;
    ::raise(static_cast<int>(signal_number));
  }
  return real(fd);
}
