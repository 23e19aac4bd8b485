#include "cli/output_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "cli/commit_journal.h"
#include "cli/output_paths.h"
#include "cli/signal_cleanup.h"
#include "core/log.h"

namespace tuq::cli {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxSymlinkHops = 40;  // as the kernel allows
constexpr auto kLockPatience = std::chrono::seconds(60);

enum class Step { Create, Write, Finish, Place };

Failure worded(const OutputKind& kind, const fs::path& path, Step step, Failure cause) {
  const std::string named = std::string(kind.failed) + display_path(path);
  Failure failure = [&] {
    if (!kind.copies_input) return Failure(named, std::move(cause));
    switch (step) {
      case Step::Create:
        return Failure(named, std::move(cause));
      case Step::Write:
        return Failure("Failed to write CSV record", std::move(cause));
      case Step::Finish:
        return Failure("Failed to flush CSV writer", std::move(cause));
      case Step::Place:
        break;
    }
    return std::move(cause);
  }();
  if (kind.context.empty()) return failure;
  return Failure(std::string(kind.context), std::move(failure));
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path the rename must replace: symlinks followed one at a time, each checked as the
// kernel checks a symlink it follows (protected_symlinks), which a rename over the link's
// target would otherwise sidestep. A link in a sticky world-writable directory is followed
// only when it belongs to the running user or to the directory's owner: another user's link
// there is refused rather than replaced, since replacing it would not give its planter's
// reader what it expects either.
Result<fs::path> follow_symlinks(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    struct stat link {};
    if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
    const fs::path directory = directory_of(current);
    struct stat held {};
    if (::stat(directory.c_str(), &held) == 0 && (held.st_mode & S_ISVTX) &&
        (held.st_mode & S_IWOTH) && link.st_uid != ::geteuid() && link.st_uid != held.st_uid)
      return fail("Refusing to follow " + display_path(current) +
                  ": a symlink of another user in a world-writable sticky directory");
    std::error_code error;
    const fs::path to = fs::read_symlink(current, error);
    if (error) return std::unexpected(Failure::os_error(error.value()));
    current = to.is_absolute() ? to : directory / to;
  }
  return std::unexpected(Failure::os_error(ELOOP));
}

// What makes two outputs one file: the file itself when it exists, else the directory entry
// it will be created as.
struct Identity {
  dev_t device;
  ino_t inode;
  std::string name;  // empty for an existing file
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& target,
                                    const std::optional<struct stat>& existing) {
  if (existing) return Identity{existing->st_dev, existing->st_ino, {}};
  struct stat directory {};
  if (::stat(directory_of(target).c_str(), &directory) != 0) return std::nullopt;
  return Identity{directory.st_dev, directory.st_ino, target.filename().native()};
}

// Exclusive flocks on the targets' directories, taken in one order so that two runs cannot
// each hold one the other waits for. A directory that cannot be opened or locked (no read
// permission, a file system without flock) is written without the lock.
class DirectoryLocks {
 public:
  DirectoryLocks() = default;
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;
  ~DirectoryLocks() {
    for (const int fd : fds_) ::close(fd);
  }

  Status lock(std::vector<fs::path> directories) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> opened;
    for (const fs::path& directory : directories) {
      const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || std::ranges::any_of(opened, [&](const auto& o) {
            return o.first == std::pair(st.st_dev, st.st_ino);
          })) {
        ::close(fd);
        continue;
      }
      opened.push_back({{st.st_dev, st.st_ino}, fd});
    }
    std::ranges::sort(opened);
    for (const auto& [key, fd] : opened) fds_.push_back(fd);
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (const int fd : fds_) {
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline)
          return fail("Another run kept the output directory locked for over a minute");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return {};
  }

 private:
  std::vector<int> fds_;
};

// Where an output's bytes go: its own stream, the FIFO or device opened by the check, or a
// temporary file beside the target.
// The files of an input directory, each with what stat says of it (links followed).
std::vector<std::pair<fs::path, struct stat>> members_of(const fs::path& folder) {
  std::vector<std::pair<fs::path, struct stat>> members;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat st {};
    if (::stat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      members.emplace_back(it->path(), st);
  }
  return members;
}

Result<StagedFile> open_staged(const fs::path& path, const fs::path& target,
                               const std::optional<struct stat>& existing, bool own_stream,
                               int& direct_fd) {
  if (own_stream) {
    std::fflush(stdout);
    std::fflush(stderr);
    struct stat out {};
    const int stream = ::fstat(STDOUT_FILENO, &out) == 0 && existing && same_inode(out, *existing)
                           ? STDOUT_FILENO
                           : STDERR_FILENO;
    const int fd = ::dup(stream);
    if (fd < 0) return std::unexpected(Failure::os_error(errno));
    return StagedFile::direct(path, fd);
  }
  if (direct_fd >= 0) return StagedFile::direct(path, std::exchange(direct_fd, -1));
  // The permissions a plain create would give, or those of the file replaced without its
  // set-user-ID and set-group-ID bits (a root run must not hand those to new contents).
  mode_t mode = ::umask(0);
  ::umask(mode);
  mode = 0666 & ~mode;
  struct stat replaced {};
  if (::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
    mode = replaced.st_mode & 0777;
  return StagedFile::temporary(target, mode);
}

}  // namespace

OutputSet::OutputSet(fs::path input) : input_(std::move(input)) {}

OutputSet::~OutputSet() {
  for (Output& output : outputs_)
    if (output.direct_fd >= 0) ::close(output.direct_fd);
}

void OutputSet::add(const fs::path& path, const OutputKind& kind) {
  Output output;
  output.path = path;
  output.kind = kind;
  outputs_.push_back(std::move(output));
}

OutputSet::Output* OutputSet::find(const fs::path& path) {
  for (Output& output : outputs_)
    if (output.path == path) return &output;
  return nullptr;
}

Status OutputSet::check_one(Output& output, std::size_t index) {
  const auto refuse = [&](Failure cause) {
    return std::unexpected(worded(output.kind, output.path, Step::Create, std::move(cause)));
  };
  auto target = follow_symlinks(output.path);
  if (!target) return refuse(std::move(target.error()));
  output.target = std::move(*target);
  struct stat st {};
  if (::stat(output.path.c_str(), &st) == 0) output.existing = st;

  // The input is the user's data; only the clustered CSV holds all of it. A directory's
  // files are each an input, and the clustered CSV holds none of them whole.
  struct stat input {};
  if (output.existing && !output.kind.copies_input && ::stat(input_.c_str(), &input) == 0 &&
      same_inode(*output.existing, input))
    return refuse(Failure("Refusing to overwrite the input file"));
  for (const fs::path& other : inputs_)
    if (output.existing && ::stat(other.c_str(), &input) == 0 &&
        same_inode(*output.existing, input))
      return refuse(Failure("Refusing to overwrite an input file: " + display_path(other)));
  if (output.existing)
    for (const fs::path& folder : folders_)
      for (const auto& [member, held] : members_of(folder))
        if (same_inode(*output.existing, held))
          return refuse(Failure("Refusing to overwrite an input file: " + display_path(member)));

  // Our own standard output or error (/dev/stdout, or the file it is redirected to) is written
  // through that stream: reopening it would truncate the log lines it already holds, and a
  // rename would detach the stream from the file.
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open_stream {};
    if (output.existing && ::fstat(stream, &open_stream) == 0 &&
        same_inode(open_stream, *output.existing))
      output.own_stream = true;
  }
  // Several outputs may share a character device (/dev/null); no other file.
  const bool shareable =
      output.own_stream || (output.existing && S_ISCHR(output.existing->st_mode));
  if (!shareable) {
    const auto identity = identity_of(output.target, output.existing);
    for (std::size_t earlier = 0; identity && earlier < index; ++earlier) {
      const Output& other = outputs_[earlier];
      if (identity_of(other.target, other.existing) == identity)
        return refuse(Failure("Refusing to write two outputs to one file: it is also the output " +
                              display_path(other.path)));
    }
  }
  // A directory that takes no new file fails now rather than after the analysis.
  if (!output.own_stream && (!output.existing || S_ISREG(output.existing->st_mode)) &&
      ::access(directory_of(output.target).c_str(), W_OK | X_OK) != 0 && errno != ENOENT)
    return refuse(Failure::os_error(errno));
  if (output.own_stream || !output.existing || S_ISREG(output.existing->st_mode)) return {};

  // Opened now, so that a FIFO without a reader fails before the analysis rather than
  // blocking after it; once open, writes wait for a slow reader as usual. Without O_TRUNC, and
  // checked to be the file that was looked at, so that a path swapped in between for a regular
  // file is neither truncated nor written.
  const int fd = ::open(output.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENXIO && S_ISFIFO(output.existing->st_mode))
      return refuse(Failure("No process is reading the FIFO", Failure::os_error(err)));
    return refuse(Failure::os_error(err));
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !same_inode(opened, *output.existing) ||
      S_ISREG(opened.st_mode)) {
    ::close(fd);
    return refuse(Failure("The target changed while it was being checked"));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  output.direct_fd = fd;
  return {};
}

Status OutputSet::check() {
  folders_.clear();
  std::error_code error;
  for (const fs::path& input : inputs_)
    if (fs::is_directory(input, error)) folders_.push_back(input);
  if (fs::is_directory(input_, error)) folders_.push_back(input_);
  for (std::size_t i = 0; i < outputs_.size(); ++i)
    if (auto checked = check_one(outputs_[i], i); !checked) return checked;
  return {};
}

Status OutputSet::stage(const fs::path& path, std::string_view text) {
  return stage(path, [text](const TextWriter& write) { return write(text); });
}

Status OutputSet::stage(const fs::path& path,
                        const std::function<Status(const TextWriter&)>& write_text) {
  Output* output = find(path);
  if (!output) return fail("Internal error: no output was added as " + display_path(path));
  const auto failed = [&](Step step, Failure cause) {
    return std::unexpected(worded(output->kind, output->path, step, std::move(cause)));
  };
  Result<StagedFile> file = open_staged(output->path, output->target, output->existing,
                                        output->own_stream, output->direct_fd);
  if (!file) return failed(Step::Create, std::move(file.error()));
  // A failed write is worded as the output's; a failure of the text's own making as it stands.
  std::optional<Failure> write_failure;
  Status made = write_text([&](std::string_view piece) -> Status {
    Status written = file->write(piece);
    if (!written) write_failure = written.error();
    return written;
  });
  if (write_failure) return failed(Step::Write, std::move(*write_failure));
  if (!made) return made;
  if (auto finished = file->finish(); !finished) return failed(Step::Finish, finished.error());
  output->staged.emplace(std::move(*file));
  return {};
}

Status OutputSet::commit() {
  if (auto placed = put_in_place(); !placed) return placed;
  for (const Output& output : outputs_)
    if (output.staged)
      log::emit(log::Level::Info, log::kCliTarget, "{}",
                std::string(output.kind.written) + display_path(output.path));
  return {};
}

Status OutputSet::put_in_place() {
  std::vector<Output*> renamed;
  std::vector<fs::path> directories;
  for (Output& output : outputs_) {
    if (!output.staged || output.staged->is_direct()) continue;
    renamed.push_back(&output);
    directories.push_back(directory_of(output.target));
  }
  if (renamed.empty()) return {};
  DirectoryLocks locks;
  if (auto locked = locks.lock(directories); !locked)
    return std::unexpected(
        worded(renamed.front()->kind, renamed.front()->path, Step::Place, locked.error()));

  const SignalDeferral deferral;
  if (!deferral.entered()) return fail("Interrupted by a signal");

  // Under the locks, a journal or kept file of these directories is a killed commit's.
  std::ranges::sort(directories);
  directories.erase(std::ranges::unique(directories).begin(), directories.end());
  for (const fs::path& directory : directories) {
    std::vector<fs::path> targets;
    for (const Output* output : renamed)
      if (directory_of(output->target) == directory) targets.push_back(output->target);
    recover_killed_commits(directory, targets);
  }

  // Every replaced file keeps a second name (a hard link, so that it stays under its own name
  // until its replacement arrives; a copy where the file system has no links); the first
  // output, which the others describe, is renamed last, so that it is new only when all are.
  std::vector<JournalEntry> entries(renamed.size());
  std::vector<bool> placed(renamed.size(), false);
  const auto undo = [&] {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const JournalEntry& entry = entries[i];
      if (placed[i] && !entry.kept.empty())
        ::rename(entry.kept.c_str(), entry.target.c_str());
      else if (placed[i])
        ::unlink(entry.target.c_str());
      else if (!entry.kept.empty())
        ::unlink(entry.kept.c_str());
    }
  };
  const auto failed = [&](std::size_t i, int err) {
    undo();
    return std::unexpected(
        worded(renamed[i]->kind, renamed[i]->path, Step::Place, Failure::os_error(err)));
  };
  for (std::size_t i = 0; i < renamed.size(); ++i) {
    JournalEntry& entry = entries[i];
    entry.target = fs::absolute(renamed[i]->target);
    struct stat replacement {};
    if (::stat(renamed[i]->staged->temporary_path().c_str(), &replacement) != 0)
      return failed(i, errno);
    entry.device = replacement.st_dev;
    entry.replacement = replacement.st_ino;
    struct stat existing {};
    if (::lstat(entry.target.c_str(), &existing) != 0) continue;
    const fs::path kept =
        random_name(entry.target.parent_path(), kept_prefix(entry.target.filename().native()));
    if (::link(entry.target.c_str(), kept.c_str()) != 0) {
      std::error_code error;
      if (!fs::copy_file(entry.target, kept, error)) return failed(i, error.value());
    }
    entry.kept = kept;
  }
  auto journal = CommitJournal::write(entries, directories);
  if (!journal) {
    undo();
    return std::unexpected(
        worded(renamed.front()->kind, renamed.front()->path, Step::Place, journal.error()));
  }
  for (std::size_t n = 1; n <= renamed.size(); ++n) {
    const std::size_t i = n % renamed.size();  // 1, 2, ..., then 0
    if (::rename(renamed[i]->staged->temporary_path().c_str(), entries[i].target.c_str()) != 0)
      return failed(i, errno);
    placed[i] = true;
  }
  for (std::size_t i = 0; i < renamed.size(); ++i) {
    renamed[i]->staged->renamed();
    if (!entries[i].kept.empty()) ::unlink(entries[i].kept.c_str());
  }
  return {};
}

}  // namespace tuq::cli
