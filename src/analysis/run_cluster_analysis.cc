/*
 * Runs one analysis from an input stream: loads the buildings, turns an optional column list into
 * positions, then hands both to a ClusterAnalyzer that does the clustering. A failed load or
 * selection returns its error before the analyzer is built.
 */
#include "analysis/run_cluster_analysis.h"

#include <fmt/format.h>

#include <algorithm>

#include "analysis/building_loader.h"
#include "lib/cluster_analyzer.h"

namespace tuq {

Result<std::vector<std::size_t>> select_feature_columns(
    const std::string& columns, const std::vector<std::string>& value_columns) {
  std::vector<std::string> names;
  std::size_t begin = 0;
  // With no comma left, end is the text's size and begin passes it, which ends the loop. Blank
  // pieces are dropped, so "a, ,b" gives a and b.
  while (begin <= columns.size()) {
    std::size_t end = columns.find(',', begin);
    if (end == std::string::npos) end = columns.size();
    std::string_view piece(columns.data() + begin, end - begin);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) names.emplace_back(piece);
    begin = end + 1;
  }
  if (names.empty()) return fail("No columns given in --columns");

  for (const std::string& name : names)
    if (std::find(value_columns.begin(), value_columns.end(), name) == value_columns.end())
      return fail(fmt::format("Column '{}' not found in data. Available columns: {}", name,
                              fmt::join(value_columns, ", ")));
  // Walking the table's columns, not the names, gives ascending positions without repeats: "c,a,c"
  // over a, b, c gives 0 and 2, so the order typed has no effect.
  std::vector<std::size_t> positions;
  for (std::size_t j = 0; j < value_columns.size(); ++j)
    if (std::find(names.begin(), names.end(), value_columns[j]) != names.end())
      positions.push_back(j);
  return positions;
}

Result<AnalysisResult> run_cluster_analysis(std::istream& input, std::uint64_t requested_clusters,
                                            const std::optional<std::string>& sort_by,
                                            const std::optional<std::string>& columns) {
  auto loaded = load_buildings(input);
  if (!loaded) return std::unexpected(loaded.error());

  std::optional<std::vector<std::size_t>> selection;
  if (columns) {
    auto selected = select_feature_columns(*columns, loaded->value_columns);
    if (!selected) return std::unexpected(selected.error());
    selection = std::move(*selected);
  }

  // The selection is resolved by now, since it reads the column names that are moved away below.
  ClusterAnalyzer analyzer(std::move(loaded->buildings), requested_clusters);
  analyzer.set_value_columns(std::move(loaded->value_columns));
  if (selection) analyzer.set_feature_columns(std::move(*selection));
  return analyzer.run_pipeline(sort_by);
}

}  // namespace tuq
