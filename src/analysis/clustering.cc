/*
 * Groups the rows with K-means and returns a label for every row. cluster_rows limits k to the
 * number of rows, fits the model, labels this process's rows from the centres and has join_labels
 * assemble the full list. The check for a single cluster comes after the join, because it has to
 * look at the labels of all rows and not just one process's share.
 */
#include "analysis/clustering.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/kmeans.h"
#include "core/log.h"
#include "core/process_group.h"

namespace tuq {

namespace {

// Every row's label on every process, from each process's labels of its own rows; sent as four
// bytes a label (k is far below 2^32).
std::vector<std::uint64_t> join_labels(std::vector<std::uint64_t> own, const RowShare& share) {
  if (!share.divided) return own;
  std::vector<std::uint32_t> narrow(own.begin(), own.end());
  // Assigning an empty vector gives the memory back before the gathering; clear() would keep the
  // capacity.
  own = std::vector<std::uint64_t>();
  std::vector<std::string> each =
      group::gather_each(std::string_view(reinterpret_cast<const char*>(narrow.data()),
                                          narrow.size() * sizeof(std::uint32_t)),
                         "cluster labels");
  narrow = std::vector<std::uint32_t>();
  std::vector<std::uint64_t> all;
  all.reserve(share.total);
  for (std::string& labels : each) {
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= labels.size();
         at += sizeof(std::uint32_t)) {
      std::uint32_t label = 0;
      // The bytes of a string need not be aligned for a 32-bit integer, so each label is copied
      // out.
      std::memcpy(&label, labels.data() + at, sizeof label);
      all.push_back(label);
    }
    std::string().swap(labels);
  }
  return all;
}

}  // namespace

Result<Clustering> cluster_rows(const FeatureMatrix& features, std::uint64_t clusters,
                                const RowShare& share, const KMeansSettings& fitting) {
  const std::size_t n = share.total_rows(features.rows());
  if (n * static_cast<std::size_t>(features.cols()) == 0)
    return fail("No features available for clustering");
  // Asking for 5 clusters of 3 rows gives k = 3.
  const std::uint64_t k = std::min<std::uint64_t>(n, clusters);
  if (k < 2) return Clustering{std::vector<std::uint64_t>(n, 0), {}, 0.0, 0};

  KMeansSettings settings = fitting;
  settings.clusters = k;
  auto model = fit_kmeans(features, settings, share);
  if (!model) return fail("Failed to fit K-means model", model.error());

  // Braced initialisers run from left to right, so the labels are computed before the centres are
  // moved out of the model.
  Clustering clustering{
      join_labels(assign_to_centres(features, model->centres, settings.distance), share),
      std::move(model->centres), model->score, model->iterations_per_run[model->best_run]};
  std::vector<bool> used(k, false);
  for (std::uint64_t label : clustering.cluster_of_row) used[label] = true;
  const auto distinct = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
  log::info("K-means clustering completed with {} clusters", distinct);
  if (distinct < 2) {
    log::warn("Clustering resulted in only one cluster, forcing multiple clusters");
    // Since k is at least 2 here, so is n, and neither half is empty: 5 rows are split into 2 and
    // 3.
    for (std::size_t i = 0; i < n; ++i) clustering.cluster_of_row[i] = i < n / 2 ? 0 : 1;
  }
  return clustering;
}

}  // namespace tuq
