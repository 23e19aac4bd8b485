#include "cli/statistics_document.h"

#include <map>

#include "cli/cluster_words.h"
#include "cli/json_text.h"

namespace tuq::cli {
std::string statistics_document(const AnalysisResult& result, std::uint64_t requested_clusters) {
  // std::map orders names by byte value, so "10" precedes "2"; a later summary entry with
  // the same number overwrites the earlier one.
  std::map<std::string, const ClusterSummary*> clusters;
  for (const auto& [rating, summary] : result.summary) clusters[std::to_string(rating)] = &summary;

  // The fixed member names below are written in byte order.
  JsonWriter json;
  json.begin_object();
  json.key("cluster_statistics").begin_object();
  for (const auto& [name, summary] : clusters) {
    json.key(name).begin_object();
    json.key("mean_cooling").number(summary->mean_cooling);
    json.key("peak_cooling_month").string(peak_month_word(summary->peak_cooling_month));
    json.key("peak_cooling_value").number(summary->peak_cooling_value);
    json.key("size").unsigned_integer(summary->size);
    json.end_object();
  }
  json.end_object();
  json.key("n_clusters").unsigned_integer(requested_clusters);
  // Named only when it is not the default, so that a default run's document stays as it was.
  if (result.details.profile != Profile::Size)
    json.key("profile").string(profile_name(result.details.profile));
  json.key("quality_metrics").begin_object();
  json.key("n_clusters").unsigned_integer(requested_clusters);
  if (result.details.silhouette_sample)
    json.key("silhouette_sample_size").unsigned_integer(*result.details.silhouette_sample);
  json.key("silhouette_score");
  if (result.silhouette_score) {
    json.number(*result.silhouette_score);
  } else {
    json.null();
  }
  json.end_object();
  json.key("total_samples").unsigned_integer(result.rated_buildings.size());
  json.end_object();
  return std::move(json).take();
}

}  // namespace tuq::cli
