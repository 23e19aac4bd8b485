/*
 * Checks the path rules that decide where and in which form results are written. Paths go through
 * extension_of, statistics_path and display_path on their own, then choose_output_form combines an
 * optional format with an optional output path. The cases need no files on disk, since they
 * compare only text and enum values.
 */
#include "cli/output_paths.h"

#include <gtest/gtest.h>

namespace tuq::cli {
namespace {

TEST(OutputPathsTest, ExtensionOf) {
  const struct {
    const char* path;
    // An empty extension differs from none: "name." gives "", while ".csv" gives nullopt because a
    // leading dot starts a hidden name. An extension that is not valid UTF-8 also counts as none.
    std::optional<std::string> extension;
  } cases[] = {
      {"out.json", "json"},
      {"results/run1.csv", "csv"},
      {"archive.tar.gz", "gz"},
      {"dir.d/report", std::nullopt},
      {"name.", ""},
      {".csv", std::nullopt},
      {".hidden.csv", "csv"},
      {"..", std::nullopt},
      {"dir/..", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"out.CSV", "CSV"},
      {"out.csv/", "csv"},
      {"out.\xff", std::nullopt},
      {"d\xff/out.csv", "csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
  }
}

TEST(OutputPathsTest, StatisticsPath) {
  const struct {
    const char* output;
    // Only the last extension is replaced, so "a.b.csv" becomes "a.b.stats.json"; a name without
    // one gets the suffix appended.
    const char* statistics;
  } cases[] = {
      {"out.json", "out.stats.json"},
      {"results/run1.csv", "results/run1.stats.json"},
      {"report", "report.stats.json"},
      {"archive.tar.gz", "archive.tar.stats.json"},
      {"a.b.csv", "a.b.stats.json"},
      {".hidden", ".hidden.stats.json"},
      {"name.", "name.stats.json"},
      {"a.stats.json", "a.stats.stats.json"},
      {"/tmp/x.y/report", "/tmp/x.y/report.stats.json"},
      {"out.\xff", "out.\xff.stats.json"},
  };
  for (const auto& c : cases) {
    // Comparing native() checks the raw bytes, so the 0xff byte has to survive unchanged in the
    // real path.
    EXPECT_EQ(statistics_path(c.output).native(), c.statistics) << c.output;
  }
}

TEST(OutputPathsTest, DisplayPathReplacesInvalidUtf8) {
  EXPECT_EQ(display_path("dir/Zürich.csv"), "dir/Zürich.csv");
  // For display the invalid byte becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(display_path("bad\xff.csv"), "bad\xEF\xBF\xBD.csv");
}

TEST(OutputPathsTest, ChooseOutputForm) {
  using Path = std::optional<std::filesystem::path>;
  using Format = std::optional<std::string>;
  const struct {
    // A given format wins over the path's extension, even when it is empty or unknown. Matching is
    // case-sensitive, and whatever is not exactly "csv" falls to Json.
    Format format;
    Path output;
    OutputForm form;
  } cases[] = {
      {std::nullopt, std::nullopt, OutputForm::Json},
      {std::nullopt, Path("out.csv"), OutputForm::Csv},
      {std::nullopt, Path("dir/out.csv"), OutputForm::Csv},
      {std::nullopt, Path("out.CSV"), OutputForm::Json},
      {std::nullopt, Path(".csv"), OutputForm::Json},
      {std::nullopt, Path("data."), OutputForm::Json},
      {std::nullopt, Path("out.json"), OutputForm::Json},
      {Format("csv"), std::nullopt, OutputForm::Csv},
      {Format("csv"), Path("out.json"), OutputForm::Csv},
      {Format("json"), Path("out.csv"), OutputForm::Json},
      {Format("CSV"), Path("x.csv"), OutputForm::Json},
      {Format(""), Path("x.csv"), OutputForm::Json},
      {Format("xml"), std::nullopt, OutputForm::Json},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_output_form(c.format, c.output), c.form)
        << c.format.value_or("(none)") << " " << (c.output ? c.output->native() : "(none)");
  }
}

}  // namespace
}  // namespace tuq::cli
