#pragma once
// What is known of each building besides its readings (its type, its floor area), from a CSV
// file whose first column is the building's id and every other an attribute; joined by id to
// the per-building outputs.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/failure.h"

namespace tuq {

class BuildingMetadata {
 public:
  // Moved, never copied: its index holds views into its own ids.
  BuildingMetadata() = default;
  BuildingMetadata(BuildingMetadata&&) = default;
  BuildingMetadata& operator=(BuildingMetadata&&) = default;
  BuildingMetadata(const BuildingMetadata&) = delete;
  BuildingMetadata& operator=(const BuildingMetadata&) = delete;

  // The attribute columns, in the file's order (the id column not among them).
  const std::vector<std::string>& columns() const { return columns_; }
  // The attributes of building `id`, by column; none when the file does not name it.
  std::optional<std::span<const std::string>> of(std::string_view id) const;
  // The ids of the file, in its order.
  const std::vector<std::string>& ids() const { return ids_; }

  // Reads the file: a header of the id column and at least one attribute, then a row per
  // building. Fails naming the line for an id given twice or empty, and as the CSV reader does
  // for a row of another field count or text that is not UTF-8.
  [[nodiscard]] static Result<BuildingMetadata> read(const std::filesystem::path& path);

 private:
  std::vector<std::string> columns_;
  std::vector<std::string> ids_;
  std::vector<std::string> cells_;  // row after row, columns_.size() a row, in ids_ order
  std::unordered_map<std::string_view, std::size_t> rows_;  // id -> row; views into ids_
};

// How the buildings of a run and the ids of a metadata file meet: the buildings without a row
// in it and the ids of it that name no building, each with the first one, for the WARN line.
struct MetadataMatch {
  std::size_t buildings_without = 0;
  std::string first_without;
  std::size_t ids_unmatched = 0;
  std::string first_unmatched;
};
MetadataMatch match_metadata(const BuildingMetadata& metadata,
                             std::span<const std::string_view> buildings);
// Logs one WARN line when anything is unmatched.
void warn_unmatched(const MetadataMatch& match, const std::filesystem::path& path);

}  // namespace tuq
