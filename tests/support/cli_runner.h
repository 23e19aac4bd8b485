#pragma once
// Runs the real binary in a fresh directory and captures its streams and exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tuq::testing {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string shell_quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A test that runs the binary in a directory of its own.
class CliTest : public TempDirTest {
 protected:
  // `env` is a prefix such as "NO_COLOR=1 TUQ_LOG=info"; NO_COLOR=1 unless given.
  CliRun run(const std::vector<std::string>& args, const std::string& env = "NO_COLOR=1") {
    std::string command = "env -u TUQ_LOG -u NO_COLOR " + env + " " + shell_quote(TUQ_CLI_PATH);
    for (const auto& a : args) command += " " + shell_quote(a);
    return run_command(command);
  }
  // Runs a shell `command` in the test directory and captures its streams and exit status.
  CliRun run_command(const std::string& command) {
    const std::string full =
        "cd " + shell_quote(dir_.string()) + " && " + command + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(full.c_str());
    CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(dir_ / "stdout.txt"),
             read_text(dir_ / "stderr.txt")};
    std::filesystem::remove(dir_ / "stdout.txt");
    std::filesystem::remove(dir_ / "stderr.txt");
    return r;
  }
};

// Lines of `text` that contain `part`.
inline std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

}  // namespace tuq::testing
