#include "io/building_metadata.h"

#include <fmt/format.h>

#include <fstream>
#include <unordered_set>

#include "core/log.h"
#include "io/csv_reader.h"

namespace tuq {

std::optional<std::span<const std::string>> BuildingMetadata::of(std::string_view id) const {
  const auto found = rows_.find(id);
  if (found == rows_.end()) return std::nullopt;
  return std::span<const std::string>(cells_).subspan(found->second * columns_.size(),
                                                      columns_.size());
}

Result<BuildingMetadata> BuildingMetadata::read(const std::filesystem::path& path) {
  const auto failed = [&](Failure cause) {
    return fail(fmt::format("Failed to read the metadata file: {}", path.string()),
                std::move(cause));
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("Failed to open the metadata file: {}", path.string()));
  CsvReader reader(in);
  if (Status header = reader.read_header(); !header) return failed(std::move(header.error()));
  const std::vector<std::string> names = reader.header().to_strings();
  if (names.size() < 2)
    return failed(Failure(
        "Its header names no attribute: the first column is the building id, the others what "
        "is known of each building (type, floor area)"));
  BuildingMetadata metadata;
  metadata.columns_.assign(names.begin() + 1, names.end());
  CsvRecord record;
  for (;;) {
    auto more = reader.read_record(record);
    if (!more) return failed(std::move(more.error()));
    if (!*more) break;
    const std::string_view id = record[0];
    if (id.empty()) return failed(Failure(fmt::format("Line {}: the id is empty", record.line())));
    metadata.ids_.emplace_back(id);
    for (std::size_t i = 1; i < record.size(); ++i) metadata.cells_.emplace_back(record[i]);
  }
  // The views are taken once ids_ has stopped growing.
  for (std::size_t row = 0; row < metadata.ids_.size(); ++row)
    if (!metadata.rows_.emplace(metadata.ids_[row], row).second)
      return failed(Failure(fmt::format("The building '{}' has two rows: give each building one",
                                        metadata.ids_[row])));
  return metadata;
}

MetadataMatch match_metadata(const BuildingMetadata& metadata,
                             std::span<const std::string_view> buildings) {
  MetadataMatch match;
  std::unordered_set<std::string_view> known;
  for (const std::string_view id : buildings) {
    known.insert(id);
    if (!metadata.of(id) && match.buildings_without++ == 0) match.first_without = id;
  }
  for (const std::string& id : metadata.ids())
    if (!known.contains(id) && match.ids_unmatched++ == 0) match.first_unmatched = id;
  return match;
}

void warn_unmatched(const MetadataMatch& match, const std::filesystem::path& path) {
  if (match.buildings_without == 0 && match.ids_unmatched == 0) return;
  std::vector<std::string> parts;
  if (match.buildings_without > 0)
    parts.push_back(
        fmt::format("{} building(s) have no row in it (first: '{}'), their "
                    "attributes left empty",
                    match.buildings_without, match.first_without));
  if (match.ids_unmatched > 0)
    parts.push_back(fmt::format("{} of its id(s) name no building of the run (first: '{}')",
                                match.ids_unmatched, match.first_unmatched));
  log::warn("Metadata {}: {}", path.string(), fmt::join(parts, "; "));
}

}  // namespace tuq
