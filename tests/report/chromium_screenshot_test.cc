// Renders the report in headless Chromium: the page must load without console errors and
// paint its charts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/html_report.h"
#include "report_fixture.h"
#include "support/temp_dir.h"
#ifdef TUQ_HAVE_ZLIB
#include "png_pixels.h"
#endif

namespace tuq::report {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  // Binary mode keeps the PNG bytes unchanged. A file that cannot be opened yields an empty
  // string, which is how a missing screenshot shows up in the test.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so the page is
  // complete before the browser starts.
  std::ofstream(path, std::ios::binary) << text;
}

class ChromiumScreenshot : public tuq::testing::TempDirTest {
 protected:
  void SetUp() override {
    // The skip returns from here at once, so the base SetUp and the test body run only where the
    // browser is found.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "chromium is not installed; scripts/test.sh installs it";
    }
    TempDirTest::SetUp();
  }

  struct Shot {
    int status = -1;
    std::string png, log;
  };

  // Screenshot of `html` in a fresh profile, with the browser's log.
  Shot screenshot(const std::string& name, const std::string& html) {
    // All four paths derive from the name, so two shots in one test need different names or they
    // would share a profile and overwrite each other's files.
    const fs::path page = dir_ / (name + ".html"), png = dir_ / (name + ".png"),
                   log = dir_ / (name + ".log"), profile = dir_ / (name + "-profile");
    write_file(page, html);
    // A hung browser is ended after 120 seconds and gives a non-zero status. Logging goes to
    // stderr, which is redirected to the log file that the test searches for console errors.
    const std::string command =
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
        "--no-first-run --disable-background-networking --disable-component-update "
        "--disable-sync --enable-logging=stderr --v=0 --user-data-dir='" +
        profile.string() + "' --screenshot='" + png.string() +
        "' --window-size=1200,3000 'file://" + page.string() + "' >/dev/null 2>'" + log.string() +
        "'";
    Shot shot;
    shot.status = std::system(command.c_str());
    shot.png = read_file(png);
    shot.log = read_file(log);
    return shot;
  }
};

TEST_F(ChromiumScreenshot, ReportRendersChartsWithoutConsoleErrors) {
  const Shot blank = screenshot("blank", "<!DOCTYPE html><html><body></body></html>\n");
  const Shot report = screenshot("report", render_html_report(testing::cluster_run()));
  ASSERT_EQ(report.status, 0) << report.log;
  ASSERT_EQ(blank.status, 0) << blank.log;
  for (const char* console_error : {"Uncaught", "ERROR:CONSOLE"}) {
    EXPECT_EQ(report.log.find(console_error), std::string::npos) << report.log;
  }
  // A uniform page compresses to almost nothing; text and charts cannot.
  ASSERT_FALSE(blank.png.empty());
  EXPECT_GT(report.png.size(), 4 * blank.png.size())
      << report.png.size() << " bytes against " << blank.png.size() << " for a blank page";

#ifdef TUQ_HAVE_ZLIB
  const auto image = testing::decode_png(report.png);
  ASSERT_TRUE(image.has_value());
  // Matches the width given in --window-size.
  EXPECT_EQ(image->width, 1200u);
  // The clusters' bars are painted in their solid Okabe-Ito colours, and there is dark text.
  struct Colour {
    std::uint8_t r, g, b;
    std::size_t pixels = 0;
  };
  Colour colours[] = {{0x00, 0x72, 0xB2}, {0xE6, 0x9F, 0x00}, {0x00, 0x9E, 0x73}};
  std::size_t dark = 0;
  for (std::size_t i = 0; i + 2 < image->rgb.size(); i += 3) {
    const auto r = image->rgb[i], g = image->rgb[i + 1], b = image->rgb[i + 2];
    // Adds 1 only on an exact match, so edge pixels blended with the background do not count.
    for (auto& c : colours) c.pixels += r == c.r && g == c.g && b == c.b;
    // Each bar colour has a channel of 90 or more (0x72 is 114), so solid bars cannot pass for
    // dark text.
    dark += r < 90 && g < 90 && b < 90;
  }
  for (const auto& c : colours) {
    EXPECT_GT(c.pixels, 500u) << "#" << std::hex << int{c.r} << int{c.g} << int{c.b};
  }
  EXPECT_GT(dark, 5000u);
#endif
}

}  // namespace
}  // namespace tuq::report
