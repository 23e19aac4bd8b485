#include "io/input_share.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_input.h"
#include "support/temp_dir.h"

namespace tuq {
namespace {

namespace fs = std::filesystem;

using InputShare = testing::TempDirTest;

// In one process a file is its own bytes, quotes and all.
TEST_F(InputShare, FileIsReadWhole) {
  const std::string text = "id,a\n1,\"x\ny\"\r\n2,3";
  auto read = read_shared_input(write("one.csv", text));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, text);
}

// The files of a directory join in name order: the header once, a line end where a file
// lacks its last one, a subdirectory left out.
TEST_F(InputShare, DirectoryJoinsItsFilesInNameOrder) {
  write("shards/b.csv", "id,a\n3,4\n");
  write("shards/a.csv", "id,a\n1,2");
  write("shards/c.csv", "id,a\n5,6\n");
  write("shards/nested/z.csv", "other\n");
  auto read = read_shared_input(dir_ / "shards");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, "id,a\n1,2\n3,4\n5,6\n");
}

// A directory reads as one stream of its joined files, passed on a piece at a time (pieces of
// one byte, of a page and more, where the pieces already read go back to the system, and of the
// default size): the loader's question how many bytes remain (a seek to the end and back) is
// answered without reading ahead, and the bytes and the fingerprint are those of one file.
TEST_F(InputShare, DirectoryStreamsAsOneInput) {
  std::string rows;
  for (int i = 0; rows.size() < 40000; ++i)
    rows += std::to_string(i) + "," + std::to_string(i * 7) + "\n";
  const std::string a = "id,a\n1,2\n", b = "id,a\n" + rows, c = "id,a\n3,4";
  write("shards/a.csv", a);
  write("shards/b.csv", b);
  write("shards/c.csv", c);
  const std::string body = a.substr(5) + b.substr(5) + c.substr(5);
  auto whole = cli::RunInput::open(write("whole.csv", "id,a\n" + body));
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(whole->stream()), {}), "id,a\n" + body);

  for (const std::uint64_t piece :
       {std::uint64_t{1}, std::uint64_t{4096 * 2 + 7}, std::uint64_t{64} << 20}) {
    SCOPED_TRACE(piece);
    auto joined = cli::RunInput::open(dir_ / "shards", piece);
    ASSERT_TRUE(joined) << joined.error().message();
    std::istream& in = joined->stream();
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "id,a");
    const std::istream::pos_type at = in.tellg();
    EXPECT_EQ(at, 5);
    in.seekg(0, std::ios::end);
    EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(5 + body.size()));
    in.seekg(at);
    ASSERT_TRUE(in);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
    EXPECT_EQ(joined->fingerprint(), whole->fingerprint());
  }
}

TEST_F(InputShare, DirectoryFailures) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string link;  // a file of the directory that leads nowhere
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "", "Failed to open input file: {dir}"},
      {"header",
       {{"a.csv", "id,a\n1,2\n"}, {"b.csv", "id,b\n3,4\n"}},
       "",
       "Failed to read input file: {dir}/b.csv"},
      {"dangling", {{"a.csv", "id,a\n1,2\n"}}, "b.csv", "Failed to open input file: {dir}/b.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    for (const auto& [name, text] : c.files) write(c.name + "/" + name, text);
    if (!c.link.empty()) fs::create_symlink("missing.csv", dir / c.link);
    auto read = read_shared_input(dir);
    ASSERT_FALSE(read);
    std::string expected = c.message;
    expected.replace(expected.find("{dir}"), 5, dir.string());
    EXPECT_EQ(read.error().message(), expected);
  }
}

}  // namespace
}  // namespace tuq
