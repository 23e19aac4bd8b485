#include "io/cr_line_ends.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tuq {
namespace {

// `text` with every CR that no LF follows made an LF.
std::string lone_crs_as_lf(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
  return text;
}

// The whole stream: its first line by getline (through the stream's own buffer), then the rest
// in reads of `piece` bytes (straight from the input once the buffer is empty).
std::string read_all(const std::string& input, std::size_t piece) {
  std::istringstream source(input);
  CrLineEnds lines(source);
  std::string out;
  std::string first;
  if (std::getline(lines.stream(), first)) out = first + (lines.stream().eof() ? "" : "\n");
  std::vector<char> buffer(piece);
  while (lines.stream().read(buffer.data(), static_cast<std::streamsize>(piece)) ||
         lines.stream().gcount() > 0)
    out.append(buffer.data(), static_cast<std::size_t>(lines.stream().gcount()));
  return out;
}

TEST(CrLineEnds, LoneCrsBecomeLfOnlyWhenTheFirstLineEndsInOne) {
  std::string rows;
  for (int i = 0; i < 20000; ++i) rows += "row" + std::to_string(i * 37 % 1000) + ",1.5\r";
  const std::string long_first(65535, 'h');  // its CR is the last byte of the first block read
  const struct {
    std::string input;
    bool cr;
  } cases[] = {
      {"id,kwh\r" + rows, true},
      {long_first + "\r" + rows, true},
      {long_first + "\r\n" + rows, false},     // CR LF across the first block's end
      {"id,kwh\r" + rows + "x\r\ny\r", true},  // a CR LF later stays one line end
      {"id,kwh\n" + rows, false},              // LF files keep their bytes, CRs and all
      {"id,kwh\r\n" + rows, false},
      {"no line end", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string expected = c.cr ? lone_crs_as_lf(c.input) : c.input;
    for (const std::size_t piece : {1, 2, 3, 4096, 65536, 1 << 22}) {
      SCOPED_TRACE(c.input.substr(0, 20) + " piece " + std::to_string(piece));
      EXPECT_EQ(read_all(c.input, piece), expected);
    }
  }
}

}  // namespace
}  // namespace tuq
