#include "io/cell_warnings.h"

#include <algorithm>

#include "core/log.h"
#include "io/month_columns.h"

namespace tuq {

void warn_about_cells(const LoadedBuildings& loaded, const std::vector<std::size_t>& features,
                      const std::vector<std::size_t>* rows) {
  const auto& names = loaded.value_columns;
  std::vector<char> feature(names.size(), 0);
  for (std::size_t j : features) feature[j] = 1;
  for (std::size_t j = 0; j < names.size(); ++j) {
    const CellIssues& issues = loaded.cell_issues[j];
    std::uint64_t empty = issues.empty;
    if (rows != nullptr && feature[j]) {
      empty = 0;
      for (const std::size_t r : *rows)
        if (j < loaded.buildings.width() && is_missing(loaded.buildings.value(r, j))) ++empty;
    }
    if (feature[j] && empty > 0)
      log::warn("Column '{}': {} empty cell(s) filled with the column mean for clustering",
                names[j], empty);
    if (issues.not_numbers > 0)
      log::warn(
          "Column '{}': {} cell(s) are not plain numbers and count as missing (first: "
          "\"{}\" on line {})",
          names[j], issues.not_numbers, issues.first_text, issues.first_line);
  }
  if (std::ranges::any_of(names, [](const std::string& n) { return is_month_column(n); })) return;
  const auto dated =
      std::ranges::find_if(names, [](const std::string& n) { return looks_like_date(n); });
  if (dated != names.end())
    log::warn(
        "No month columns recognised: headers like '{}' look like dates, but month columns "
        "are read only in the form MM-YYYY (01-2024 .. 12-2024)",
        *dated);
}

}  // namespace tuq
