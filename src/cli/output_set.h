#pragma once
// Every output file of a run, staged, checked and put in place together.
//
//   OutputSet outputs(input_path);
//   outputs.add(result_path, kResultOutput);            // each output the run will write
//   if (auto ok = outputs.check(); !ok) ...              // before any analysis work
//   ... run the analysis ...
//   outputs.stage(result_path, text);                    // each output, written in full
//   outputs.commit();                                    // all of them in place, or none
//
// check() refuses two outputs that name one file (however spelled: links, "./", a derived
// statistics path), an output that would replace the input or a file of an input directory
// (except the clustered CSV, which holds every row of an input file), a directory that takes
// no new file, and a symlink planted by another user in a sticky world-writable directory (the
// rule the kernel's protected_symlinks applies). A FIFO or device target is opened there
// without waiting for a reader, so a FIFO nobody reads fails before the analysis instead of
// blocking.
//
// commit() runs under an exclusive flock on each target's directory, so concurrent runs put
// their sets in place one after the other. Every output is renamed over its target, so a
// reader always finds each output under its name, old or new. Each replaced file keeps a
// second name until the set is in place, so that a failed rename puts them all back, and a
// journal (see commit_journal.h) lets a later run finish or undo a commit that was killed
// halfway: the first output, which the others describe, is renamed last. Signals that end the
// run wait for the commit's end (see signal_cleanup.h).

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/staged_file.h"
#include "core/failure.h"

namespace tuq::cli {

// What an output is, in its messages: "{written}{path}" is its log line once it is in place,
// "{failed}{path}" the failure of any of its steps, inside `context` when that is set. The
// owner of an output declares its kind beside it.
struct OutputKind {
  std::string_view written;
  std::string_view failed;
  std::string_view context;
  // A copy of the input file with a column added (the clustered CSV): it may replace the
  // input, which it holds whole, and a failure to write or flush it names that step instead.
  bool copies_input;
};

class OutputSet {
 public:
  explicit OutputSet(std::filesystem::path input);
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();

  // Another file the run reads (a second input, a model), which no output may replace.
  void add_input(std::filesystem::path input) { inputs_.push_back(std::move(input)); }
  // Registers an output; the order of the calls is the order of the log lines, and the first
  // output is the one the others describe.
  void add(const std::filesystem::path& path, const OutputKind& kind);
  // The refusals above; the failure is worded as the output's own write failure.
  [[nodiscard]] Status check();
  // Writes `text` in full (synced) to the temporary file of the output added as `path`, or to
  // the target itself when it is not a regular file.
  [[nodiscard]] Status stage(const std::filesystem::path& path, std::string_view text);
  // The same for a text made in pieces: `write_text` hands them in order to the writer it is
  // given, and fails with that writer's failure or its own.
  using TextWriter = std::function<Status(std::string_view)>;
  [[nodiscard]] Status stage(const std::filesystem::path& path,
                             const std::function<Status(const TextWriter&)>& write_text);
  // Puts every staged output in place and logs each "... written to: {path}" line.
  [[nodiscard]] Status commit();

 private:
  struct Output {
    std::filesystem::path path;  // as given
    OutputKind kind;
    std::filesystem::path target;  // after following symlinks
    std::optional<struct stat> existing;
    int direct_fd = -1;  // an opened FIFO or device
    bool own_stream = false;
    std::optional<StagedFile> staged;
  };
  Output* find(const std::filesystem::path& path);
  Status check_one(Output& output, std::size_t index);
  Status put_in_place();

  std::filesystem::path input_;
  std::vector<std::filesystem::path> inputs_;   // beside input_
  std::vector<std::filesystem::path> folders_;  // the inputs that are directories
  std::vector<Output> outputs_;
};

}  // namespace tuq::cli
