#pragma once
// What a commit of an output set is about to do, written down before it renames anything, so
// that a later run can finish or undo a commit that was killed halfway.
//
// A commit keeps each file it replaces under a second name (a hard link: the file stays under
// its own name too until its replacement arrives), renames the others' replacements into place
// and the first output's last. The first output is the one the others describe: once its
// replacement is in place the set is the new one, before that the old one. A later run that
// finds the journal of a killed commit (under the same directory locks) looks at which files
// are in place and either drops the kept files (the commit had reached its last rename) or
// puts every kept file back and removes the files the commit created, so that the set is again
// the one from before the commit.
//
// The journal is written into the directory of every output (".tuq-commit-XXXXXX"), each copy
// listing every copy, so that whichever is found first recovers the whole set. The commit holds
// an exclusive flock on its copies while it runs: a journal without one belongs to a dead run.

#include <sys/types.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "core/failure.h"

namespace tuq::cli {

struct JournalEntry {
  std::filesystem::path target;  // absolute
  std::filesystem::path kept;    // the replaced file's second name; empty: none replaced
  dev_t device = 0;              // of the replacement, which the rename keeps
  ino_t replacement = 0;
};

class CommitJournal {
 public:
  // Writes a copy of the journal in each of `directories` (the first entry is the
  // first output, the one renamed last). Fails with the operating system's error.
  [[nodiscard]] static Result<CommitJournal> write(
      const std::vector<JournalEntry>& entries,
      const std::vector<std::filesystem::path>& directories);
  CommitJournal(CommitJournal&& other) noexcept;
  CommitJournal& operator=(CommitJournal&&) = delete;
  CommitJournal(const CommitJournal&) = delete;
  ~CommitJournal();  // removes every copy: the commit is over, done or undone

 private:
  CommitJournal() = default;
  std::vector<std::pair<std::filesystem::path, int>> copies_;  // path, locked descriptor
};

// Finishes or undoes the commits whose journals a killed run left in `directory` (only the
// running user's journals are believed), then settles the kept files of `targets` that no
// journal accounts for (left by a run killed before its journal was written, or by an older
// build that moved replaced files aside): one whose target is missing is put back under the
// target's name; any other is dropped, since its target holds a complete file (itself, through
// a hard link, or one written after it).
void recover_killed_commits(const std::filesystem::path& directory,
                            const std::vector<std::filesystem::path>& targets);

}  // namespace tuq::cli
