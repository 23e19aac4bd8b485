// Runs the whole cluster analysis on small inputs, with the settings taken from the first bytes,
// and checks what a result promises: one rating per accepted building in file order, ratings
// within 0..k, summaries that count the rated buildings, correlations and scores within their
// ranges, and no NaN or infinity where the documents expect numbers. A failure is a valid
// outcome; only a broken promise aborts.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pipeline.h"
#include "io/building_loader.h"
#include "io/column_lookup.h"

namespace {

// Small inputs keep every run to a few milliseconds under the sanitizers.
constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kMaxLines = 64;
constexpr std::size_t kSettingsBytes = 4;
// Rounding lets a Pearson coefficient or a variance share land a few ulps beyond its bound.
constexpr double kSlack = 1e-9;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "pipeline invariant broken: %s\n", what);
  std::abort();
}

bool within(double value, double low, double high) {
  return value >= low - kSlack && value <= high + kSlack;
}

// Raw values up to this size cannot overflow the summaries' sums or the correlations' sums of
// squares over kMaxLines rows; beyond it those numbers may be infinite or NaN (written as null).
bool values_are_tame(const tuq::BuildingTable& table) {
  for (std::size_t row = 0; row < table.size(); ++row)
    for (double value : table.values(row))
      if (!tuq::is_missing(value) && std::abs(value) > 1e150) return false;
  return true;
}

// Byte 0: clusters (0..8) and profile; byte 1: the sort column (one of the header's value
// columns, none, or a name the header lacks); byte 2: a --columns subset of the first six value
// columns or none; byte 3: a silhouette sample (0..63) or none. The flags sit in bit 6 so that
// seeds can start with four printable characters.
tuq::AnalysisSettings settings_from(const std::uint8_t* bytes,
                                    const std::vector<std::string>& value_columns) {
  tuq::AnalysisSettings settings;
  settings.clusters = bytes[0] % 9;
  settings.profile = (bytes[0] & 0x40) != 0 ? tuq::Profile::Shape : tuq::Profile::Size;
  const std::size_t n = value_columns.size();
  const std::size_t sort = bytes[1] % (n + 2);
  if (sort < n)
    settings.sort_by = value_columns[sort];
  else if (sort == n + 1)
    settings.sort_by = "no such column";
  if ((bytes[2] & 0x40) == 0) {
    std::string list;
    for (std::size_t j = 0; j < std::min<std::size_t>(n, 6); ++j) {
      if ((bytes[2] & (1u << j)) == 0) continue;
      if (!list.empty()) list += ',';
      list += value_columns[j];
    }
    settings.columns = list;
  }
  if ((bytes[3] & 0x40) == 0) settings.silhouette_sample = bytes[3] & 0x3f;
  return settings;
}

void check(const tuq::LoadedBuildings& loaded, const tuq::AnalysisSettings& settings,
           const tuq::AnalysisResult& result) {
  const tuq::BuildingTable& table = loaded.buildings;
  const tuq::RunDetails& details = result.details;
  const bool tame = values_are_tame(table);

  // One rating per accepted building, in file order; k is the request capped by the rows.
  require(result.rated_buildings.size() == table.size(), "one rating per accepted building");
  for (std::size_t i = 0; i < table.size(); ++i)
    require(result.rated_buildings[i].building_id == table.building_id(i), "ratings in file order");
  require(details.buildings_clustered + details.buildings_skipped == table.size(),
          "clustered and skipped buildings add up to the accepted ones");
  if (settings.profile == tuq::Profile::Size)
    require(details.buildings_skipped == 0, "the size profile clusters every building");
  const std::uint64_t k = details.clusters;
  require(k == std::min<std::uint64_t>(settings.clusters, details.buildings_clustered),
          "k is the request capped at the clustered buildings");

  // Ratings 1..m, each a non-empty summary of exactly its members.
  std::vector<std::uint64_t> members(result.summary.size() + 1, 0);
  for (const auto& rated : result.rated_buildings) {
    require(rated.ratings <= k, "rating within 0..k");
    require(rated.ratings <= result.summary.size(), "every rating has a summary");
    ++members[rated.ratings];
  }
  const std::uint64_t rated = table.size() - members[0];
  require(rated == (k > 0 ? details.buildings_clustered : 0),
          "every clustered building is rated when k > 0, none when k = 0");
  require(result.summary.size() <= k, "at most k summaries");
  std::uint64_t summarised = 0;
  for (std::size_t s = 0; s < result.summary.size(); ++s) {
    const auto& [rating, summary] = result.summary[s];
    require(rating == s + 1, "summaries rated 1.. in order");
    require(summary.size > 0 && summary.size == members[s + 1], "summary size is its members");
    summarised += summary.size;
    if (summary.monthly_pattern.empty()) {
      require(!summary.peak_cooling_month, "no months, no peak month");
    } else {
      double highest = summary.monthly_pattern.front().second;
      for (const auto& month : summary.monthly_pattern) highest = std::max(highest, month.second);
      const bool named = std::ranges::any_of(summary.monthly_pattern, [&](const auto& month) {
        return month.first == summary.peak_cooling_month && month.second == highest;
      });
      require(!tame || named, "the peak month is a month with the highest mean");
    }
    if (tame) {
      require(std::isfinite(summary.mean_cooling) && std::isfinite(summary.peak_cooling_value),
              "finite summary numbers");
      for (const auto& month : summary.monthly_pattern)
        require(std::isfinite(month.second), "finite monthly pattern");
    }
  }
  require(summarised == rated, "summary sizes add up to the rated buildings");

  // With a sort column, the clusters that have a mean in it come first, highest first.
  if (settings.sort_by && tame) {
    const auto column = tuq::find_value_column(loaded.value_columns, *settings.sort_by);
    require(column.has_value(), "a run that sorted found its sort column");
    std::vector<double> sum(result.summary.size() + 1, 0.0);
    std::vector<std::size_t> present(result.summary.size() + 1, 0);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const double value = table.value(i, *column);
      if (tuq::is_missing(value)) continue;
      sum[result.rated_buildings[i].ratings] += value;
      ++present[result.rated_buildings[i].ratings];
    }
    bool without_mean = false;
    std::optional<double> previous;
    for (std::size_t r = 1; r < sum.size(); ++r) {
      if (present[r] == 0) {
        without_mean = true;
        continue;
      }
      require(!without_mean, "clusters without a sort value rate last");
      const double mean = sum[r] / static_cast<double>(present[r]);
      require(!previous || mean <= *previous, "ratings follow the sort column, highest first");
      previous = mean;
    }
  }

  // One correlation per value column, ascending (NaN only from overflowing sums, last).
  require(result.correlations.size() == loaded.value_columns.size(), "a correlation per column");
  std::multiset<std::string> names(loaded.value_columns.begin(), loaded.value_columns.end());
  for (std::size_t c = 0; c < result.correlations.size(); ++c) {
    const auto& [name, r] = result.correlations[c];
    const auto found = names.find(name);
    require(found != names.end(), "correlations name the value columns");
    names.erase(found);
    if (std::isnan(r)) {
      require(!tame, "NaN correlation only from overflowing sums");
      continue;
    }
    require(within(r, -1.0, 1.0), "correlation within [-1, 1]");
    if (c > 0 && !std::isnan(result.correlations[c - 1].second))
      require(result.correlations[c - 1].second <= r, "correlations ascending");
    else
      require(c == 0, "NaN correlations sort last");
  }
  if (k == 0)
    for (const auto& correlation : result.correlations)
      require(correlation.second == 0.0, "nothing rated, nothing correlates");

  // The silhouette needs two clusters and more rows than clusters; it lies in [-1, 1].
  if (result.silhouette_score) {
    require(k >= 2 && k < details.buildings_clustered, "a score only for 2 <= k < rows");
    require(std::isfinite(*result.silhouette_score) && within(*result.silhouette_score, -1, 1),
            "silhouette within [-1, 1]");
  }
  if (details.silhouette_sample) {
    require(settings.silhouette_sample.has_value(), "a sample only when asked for");
    require(*details.silhouette_sample < details.buildings_clustered, "a sample is fewer rows");
  }
  std::uint64_t scored = 0;
  require(details.silhouette_by_rating.empty() || details.silhouette_by_rating.size() == k,
          "silhouettes grouped by rating 1..k");
  for (const auto& coefficients : details.silhouette_by_rating) {
    scored += coefficients.size();
    for (double s : coefficients)
      require(std::isfinite(s) && within(s, -1, 1), "row silhouettes within [-1, 1]");
  }
  require(scored <= details.buildings_clustered, "at most every clustered row is scored");

  // The reduced features are finite, so is every point drawn from them.
  require(
      details.scatter.size() <= std::min<std::uint64_t>(details.scatter_total, tuq::kScatterPoints),
      "scatter is a sample of the clustered rows");
  for (const auto& point : details.scatter) {
    require(std::isfinite(point.x) && std::isfinite(point.y), "finite scatter points");
    require(point.rating <= k, "scatter ratings within 0..k");
  }
  if (details.pca_explained_variance && !std::isnan(*details.pca_explained_variance))
    require(within(*details.pca_explained_variance, 0.0, 1.0), "explained variance is a share");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingsBytes || size > kMaxInput) return 0;
  const std::string csv(reinterpret_cast<const char*>(data) + kSettingsBytes,
                        size - kSettingsBytes);
  if (static_cast<std::size_t>(std::ranges::count(csv, '\n')) > kMaxLines) return 0;

  std::istringstream load_input(csv);
  const auto loaded = tuq::load_buildings(load_input);
  const tuq::AnalysisSettings settings =
      settings_from(data, loaded ? loaded->value_columns : std::vector<std::string>{});

  if (!loaded) return 0;
  const auto result = tuq::run_cluster_analysis(*loaded, settings);
  if (result) check(*loaded, settings, *result);
  return 0;
}
