#include "cli/clustered_csv.h"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "cli/atomic_file.h"
#include "cli/input_file.h"
#include "cli/output_paths.h"
#include "io/building_loader.h"
#include "io/csv_reader.h"

namespace tuq::cli {
namespace {

constexpr std::size_t kWriteChunk = 8192;

void append_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The record's fields, each followed by a comma.
void append_record(std::string& out, const CsvRecord& record) {
  for (std::size_t i = 0; i < record.size(); ++i) {
    append_field(out, record[i]);
    out.push_back(',');
  }
}

// The record with field `replaced` holding the rating instead, ending the line.
void append_record_replacing(std::string& out, const CsvRecord& record, std::size_t replaced,
                             std::uint32_t rating) {
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (i == replaced)
      fmt::format_to(std::back_inserter(out), "{}", rating);
    else
      append_field(out, record[i]);
  }
  out.push_back('\n');
}

// The input's own rating column (from an earlier run), which the new ratings replace.
std::optional<std::size_t> rating_column(const CsvRecord& header) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == "cluster_number") return i;
  return std::nullopt;
}

}  // namespace

Result<AtomicFile> stage_clustered_csv(const AnalysisResult& result,
                                       const std::filesystem::path& input,
                                       const std::filesystem::path& output,
                                       std::optional<std::uint64_t> analysed) {
  auto in = InputFile::open(input, "Failed to read input CSV");
  if (!in) return std::unexpected(std::move(in.error()));
  CsvReader reader(in->stream());
  if (auto header = reader.read_header(); !header) return std::unexpected(header.error());
  const BuildingRowParser rows(reader.header());

  auto file = AtomicFile::open(output);
  if (!file) {
    return fail("Failed to create output file: " + display_path(output), std::move(file.error()));
  }

  std::string pending;
  pending.reserve(2 * kWriteChunk);
  const std::optional<std::size_t> replaced = rating_column(reader.header());
  // An input that already has the column keeps its header as it is.
  append_record(pending, reader.header());
  if (replaced)
    pending.back() = '\n';
  else
    pending.append("cluster_number\n");
  if (auto written = file->write(pending); !written)
    return fail("Failed to write CSV headers", std::move(written.error()));
  pending.clear();

  // Rows pair with the analysed buildings by position, so rows with the same identifier keep
  // their own ratings. The loader's rule decides which rows were buildings; a mismatch means
  // the file changed after the analysis read it.
  const auto& rated = result.rated_buildings;
  std::size_t accepted = 0;
  CsvRecord row;
  for (;;) {
    auto got = reader.read_record(row);
    if (!got) return fail("Failed to read CSV record", std::move(got.error()));
    if (!*got) break;
    std::uint32_t rating = 0;
    if (rows.accepts(row)) {
      if (accepted >= rated.size() || rated[accepted].building_id != row[0]) {
        return fail(fmt::format(
            "Input CSV changed since it was analysed: record {} (line {}) does not match "
            "analysed building {} of {}",
            row.index(), row.line(), accepted + 1, rated.size()));
      }
      rating = rated[accepted].ratings;
      ++accepted;
    }
    if (replaced) {
      append_record_replacing(pending, row, *replaced, rating);
    } else {
      append_record(pending, row);
      fmt::format_to(std::back_inserter(pending), "{}\n", rating);
    }
    if (pending.size() >= kWriteChunk) {
      if (auto written = file->write(pending); !written)
        return fail("Failed to write CSV record", std::move(written.error()));
      pending.clear();
    }
  }
  if (accepted != rated.size()) {
    return fail(fmt::format(
        "Input CSV changed since it was analysed: it holds {} buildings, the analysis rated {}",
        accepted, rated.size()));
  }
  // The same rows can still hold other values (an edit in place); only the bytes tell.
  if (analysed && in->fingerprint() != analysed) {
    return fail(
        "Input CSV changed since it was analysed: its contents differ from what the analysis "
        "read");
  }
  if (auto written = file->write(pending); !written)
    return fail("Failed to write CSV record", std::move(written.error()));
  if (auto finished = file->finish(); !finished)
    return fail("Failed to flush CSV writer", std::move(finished.error()));
  return std::move(*file);
}

Status write_clustered_csv(const AnalysisResult& result, const std::filesystem::path& input,
                           const std::filesystem::path& output,
                           std::optional<std::uint64_t> analysed) {
  auto file = stage_clustered_csv(result, input, output, analysed);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto committed = file->commit(); !committed)
    return fail("Failed to flush CSV writer", std::move(committed.error()));
  return {};
}

}  // namespace tuq::cli
