#include "analysis/clustering.h"

#include <algorithm>

#include "analysis/kmeans.h"
#include "core/log.h"

namespace tuq {

Result<Clustering> cluster_rows(const FeatureMatrix& features, std::uint64_t clusters) {
  const std::size_t n = features.rows();
  if (n * static_cast<std::size_t>(features.cols()) == 0)
    return fail("No features available for clustering");
  const std::uint64_t k = std::min<std::uint64_t>(n, clusters);
  if (k < 2) return Clustering{std::vector<std::uint64_t>(n, 0), {}, 0.0};

  KMeansSettings settings;
  settings.clusters = k;
  auto model = fit_kmeans(features, settings);
  if (!model) return fail("Failed to fit K-means model", model.error());

  Clustering clustering{assign_to_centres(features, model->centres), std::move(model->centres),
                        model->score};
  std::vector<bool> used(k, false);
  for (std::uint64_t label : clustering.cluster_of_row) used[label] = true;
  const auto distinct = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
  log::info("K-means clustering completed with {} clusters", distinct);
  if (distinct < 2) {
    log::warn("Clustering resulted in only one cluster, forcing multiple clusters");
    for (std::size_t i = 0; i < n; ++i) clustering.cluster_of_row[i] = i < n / 2 ? 0 : 1;
  }
  return clustering;
}

}  // namespace tuq
