#include "cli/statistics_document.h"

#include <charconv>
#include <map>
#include <string_view>
#include <system_error>

#include "cli/json_text.h"

namespace tuq::cli {
namespace {

// "cluster_7" -> 7; anything that is not the prefix followed by an unsigned 64-bit decimal
// (an optional "+" allowed) -> 0, so malformed names collapse into one member.
std::uint64_t cluster_number(std::string_view key) {
  constexpr std::string_view kPrefix = "cluster_";
  if (!key.starts_with(kPrefix)) return 0;
  std::string_view digits = key.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

}  // namespace

std::string statistics_document(const AnalysisResult& result, std::uint64_t requested_clusters) {
  // std::map orders names by byte value, so "10" precedes "2"; a later summary entry with
  // the same number overwrites the earlier one.
  std::map<std::string, const ClusterSummary*> clusters;
  for (const auto& [name, summary] : result.summary) {
    clusters[std::to_string(cluster_number(name))] = &summary;
  }

  // The fixed member names below are written in byte order.
  JsonWriter json;
  json.begin_object();
  json.key("cluster_statistics").begin_object();
  for (const auto& [name, summary] : clusters) {
    json.key(name).begin_object();
    json.key("mean_cooling").number(summary->mean_cooling);
    json.key("peak_cooling_month").string(summary->peak_cooling_month);
    json.key("peak_cooling_value").number(summary->peak_cooling_value);
    json.key("size").unsigned_integer(summary->size);
    json.end_object();
  }
  json.end_object();
  json.key("n_clusters").unsigned_integer(requested_clusters);
  // Named only when it is not the default, so that a default run's document stays as it was.
  if (result.details.profile != "size") json.key("profile").string(result.details.profile);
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
