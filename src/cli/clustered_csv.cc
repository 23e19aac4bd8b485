#include "cli/clustered_csv.h"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "cli/csv_field.h"
#include "cli/input_file.h"
#include "io/building_loader.h"
#include "io/csv_reader.h"

namespace tuq::cli {
namespace {

// The record's fields, each followed by a comma.
void append_record(std::string& out, const CsvRecord& record) {
  for (std::size_t i = 0; i < record.size(); ++i) {
    append_csv_field(out, record[i]);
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
      append_csv_field(out, record[i]);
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

Result<std::string> clustered_csv(const AnalysisResult& result, const std::filesystem::path& input,
                                  std::optional<std::uint64_t> analysed) {
  auto in = InputFile::open(input, "Failed to read input CSV");
  if (!in) return std::unexpected(std::move(in.error()));
  // A read that broke off explains any mismatch that follows it.
  const auto read_failed = [&](Failure otherwise) -> std::unexpected<Failure> {
    if (auto failure = in->failure()) return std::unexpected(std::move(*failure));
    return std::unexpected(std::move(otherwise));
  };
  CsvReader reader(in->stream());
  if (auto header = reader.read_header(); !header) return read_failed(header.error());
  const BuildingRowParser rows(reader.header());

  std::string out;
  std::error_code size_error;
  const auto input_size = std::filesystem::file_size(input, size_error);
  // The input again plus a rating per row: a little more than the input.
  if (!size_error) out.reserve(input_size + input_size / 16 + 64);
  const std::optional<std::size_t> replaced = rating_column(reader.header());
  // An input that already has the column keeps its header as it is.
  append_record(out, reader.header());
  if (replaced)
    out.back() = '\n';
  else
    out.append("cluster_number\n");

  // Rows pair with the analysed buildings by position, so rows with the same identifier keep
  // their own ratings. The loader's rule decides which rows were buildings; a mismatch means
  // the file changed after the analysis read it.
  const auto& rated = result.rated_buildings;
  std::size_t accepted = 0;
  CsvRecord row;
  for (;;) {
    auto got = reader.read_record(row);
    if (!got) return read_failed(Failure("Failed to read CSV record", std::move(got.error())));
    if (!*got) break;
    std::uint32_t rating = 0;
    if (rows.accepts(row)) {
      if (accepted >= rated.size() || rated[accepted].building_id != row[0]) {
        return read_failed(Failure(fmt::format(
            "Input CSV changed since it was analysed: record {} (line {}) does not match "
            "analysed building {} of {}",
            row.index(), row.line(), accepted + 1, rated.size())));
      }
      rating = rated[accepted].ratings;
      ++accepted;
    }
    if (replaced) {
      append_record_replacing(out, row, *replaced, rating);
    } else {
      append_record(out, row);
      fmt::format_to(std::back_inserter(out), "{}\n", rating);
    }
  }
  if (auto failure = in->failure()) return std::unexpected(std::move(*failure));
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
  return out;
}

}  // namespace tuq::cli
