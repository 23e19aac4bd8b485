#include "cli/commit_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "cli/staged_file.h"

namespace tuq::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalPrefix = ".tuq-commit-";
constexpr std::string_view kFirstLine = "tuq commit journal 1\n";
constexpr std::size_t kRandomLetters = 6;
// A journal lists a handful of outputs; anything longer is not one of ours.
constexpr off_t kMaxJournalBytes = off_t{1} << 20;

// A path as "{bytes}:{path}", so that any byte of a name (a space, a line break) reads back.
void put_path(std::string& text, const fs::path& path) {
  text += fmt::format("{}:", path.native().size());
  text += path.native();
}

struct Journal {
  std::vector<fs::path> copies;
  std::vector<JournalEntry> entries;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool word(std::string_view expected) {
    if (!text_.starts_with(expected)) return false;
    text_.remove_prefix(expected.size());
    return true;
  }
  template <typename T>
  bool number(T& value) {
    const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (error != std::errc() || end == text_.data()) return false;
    text_.remove_prefix(static_cast<std::size_t>(end - text_.data()));
    return true;
  }
  bool path(fs::path& value) {
    std::size_t bytes = 0;
    if (!number(bytes) || !word(":") || bytes > text_.size()) return false;
    value = std::string(text_.substr(0, bytes));
    text_.remove_prefix(bytes);
    return true;
  }
  bool at_end() const { return text_.empty(); }

 private:
  std::string_view text_;
};

std::optional<Journal> parse(std::string_view text) {
  Reader reader(text);
  if (!reader.word(kFirstLine)) return std::nullopt;
  Journal journal;
  while (!reader.at_end()) {
    if (reader.word("copy ")) {
      fs::path copy;
      if (!reader.path(copy) || !reader.word("\n")) return std::nullopt;
      journal.copies.push_back(std::move(copy));
    } else if (reader.word("entry ")) {
      JournalEntry entry;
      if (!reader.number(entry.device) || !reader.word(" ") || !reader.number(entry.replacement) ||
          !reader.word(" ") || !reader.path(entry.target) || !reader.word(" ") ||
          !reader.path(entry.kept) || !reader.word("\n"))
        return std::nullopt;
      journal.entries.push_back(std::move(entry));
    } else {
      return std::nullopt;
    }
  }
  if (journal.entries.empty()) return std::nullopt;
  return journal;
}

std::string text_of(const std::vector<JournalEntry>& entries, const std::vector<fs::path>& copies) {
  std::string text(kFirstLine);
  for (const fs::path& copy : copies) {
    text += "copy ";
    put_path(text, copy);
    text += '\n';
  }
  for (const JournalEntry& entry : entries) {
    text += fmt::format("entry {} {} ", entry.device, entry.replacement);
    put_path(text, entry.target);
    text += ' ';
    put_path(text, entry.kept);
    text += '\n';
  }
  return text;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool is_replacement(const fs::path& target, const JournalEntry& entry) {
  struct stat st {};
  return ::lstat(target.c_str(), &st) == 0 && st.st_dev == entry.device &&
         st.st_ino == entry.replacement;
}

bool has_name(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A kept file is a second name beside its target, made by the commit; an entry naming anything
// else was not written by one and is not acted on.
bool plausible(const JournalEntry& entry) {
  if (!entry.target.is_absolute() || entry.target.filename().empty()) return false;
  if (entry.kept.empty()) return true;
  return entry.kept.parent_path() == entry.target.parent_path() &&
         entry.kept.filename().native().starts_with(kept_prefix(entry.target.filename().native()));
}

// The first entry's replacement in place means the commit reached its last rename: the set is
// the new one and the kept files are spare. Otherwise every replaced file goes back and every
// file the commit created goes away.
void settle(const Journal& journal) {
  if (!std::ranges::all_of(journal.entries, plausible)) return;
  const bool done = is_replacement(journal.entries.front().target, journal.entries.front());
  for (const JournalEntry& entry : journal.entries) {
    if (done) {
      if (!entry.kept.empty()) ::unlink(entry.kept.c_str());
      continue;
    }
    const bool replaced = is_replacement(entry.target, entry);
    if (!entry.kept.empty() && has_name(entry.kept)) {
      if (replaced)
        ::rename(entry.kept.c_str(), entry.target.c_str());
      else
        ::unlink(entry.kept.c_str());
    } else if (entry.kept.empty() && replaced) {
      ::unlink(entry.target.c_str());
    }
  }
}

// The text of the journal at `path` when it is a dead run's: the running user's regular file
// that no commit holds locked. The descriptor stays open (locked) for the caller.
std::optional<std::string> dead_journal(const fs::path& path, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size > kMaxJournalBytes || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got =
        ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return text;
}

// The names in `directory` that start with ".tuq-" (journals, kept and temporary files), in
// name order: the directory is read once however many targets it holds.
std::vector<std::string> own_names(const fs::path& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir))
    if (std::string_view(entry->d_name).starts_with(".tuq-")) names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::ranges::sort(names);
  return names;
}

std::vector<fs::path> names_starting(const fs::path& directory,
                                     const std::vector<std::string>& names,
                                     std::string_view prefix) {
  std::vector<fs::path> found;
  for (const std::string& name : names)
    if (name.size() == prefix.size() + kRandomLetters && name.starts_with(prefix))
      found.push_back(directory / name);
  return found;
}

}  // namespace

Result<CommitJournal> CommitJournal::write(const std::vector<JournalEntry>& entries,
                                           const std::vector<fs::path>& directories) {
  CommitJournal journal;
  std::vector<fs::path> copies;
  for (const fs::path& directory : directories) {
    for (int attempt = 0;; ++attempt) {
      const fs::path path = random_name(directory, kJournalPrefix);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno == EEXIST && attempt < 100) continue;
      if (fd < 0) return std::unexpected(Failure::os_error(errno));
      journal.copies_.emplace_back(path, fd);
      copies.push_back(fs::absolute(path));
      if (::flock(fd, LOCK_EX) != 0) return std::unexpected(Failure::os_error(errno));
      break;
    }
  }
  // Not synced: the journal is for a killed process, whose writes the page cache keeps; the
  // renames themselves are not synced either.
  const std::string text = text_of(entries, copies);
  for (const auto& [path, fd] : journal.copies_)
    if (!write_all(fd, text)) return std::unexpected(Failure::os_error(errno ? errno : EIO));
  return journal;
}

CommitJournal::CommitJournal(CommitJournal&& other) noexcept
    : copies_(std::exchange(other.copies_, {})) {}

CommitJournal::~CommitJournal() {
  // Unlinked while locked, so that no other run takes a journal being removed for a dead one.
  for (const auto& [path, fd] : copies_) {
    ::unlink(path.c_str());
    ::close(fd);
  }
}

void recover_killed_commits(const fs::path& directory, const std::vector<fs::path>& targets) {
  // A journal cut short by the kill was written before any rename: the kept files it would
  // list are links of untouched targets, which the pass below drops.
  const std::vector<std::string> names = own_names(directory);
  if (names.empty()) return;
  for (const fs::path& path : names_starting(directory, names, kJournalPrefix)) {
    int fd = -1;
    if (const auto text = dead_journal(path, fd)) {
      if (const auto journal = parse(*text)) {
        settle(*journal);
        for (const fs::path& copy : journal->copies) ::unlink(copy.c_str());
      }
      ::unlink(path.c_str());
    }
    if (fd >= 0) ::close(fd);
  }
  for (const fs::path& target : targets) {
    for (const fs::path& kept :
         names_starting(directory, names, kept_prefix(target.filename().native()))) {
      struct stat old {};
      struct stat now {};
      if (::lstat(kept.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || old.st_uid != ::geteuid())
        continue;
      if (::lstat(target.c_str(), &now) != 0)
        ::rename(kept.c_str(), target.c_str());
      else
        ::unlink(kept.c_str());
    }
  }
}

}  // namespace tuq::cli
