#include "cli/sweep_document.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>

#include "cli/json_text.h"
#include "core/number_text.h"

namespace tuq::cli {

std::string agreement(const SweepResult& sweep) {
  const struct {
    const char* name;
    std::optional<std::uint64_t> k;
  } figures[] = {{"lowest Davies-Bouldin", sweep.preferred.davies_bouldin},
                 {"highest Calinski-Harabasz", sweep.preferred.calinski_harabasz},
                 {"highest stability", sweep.preferred.stability}};
  std::vector<std::string> agree, differ;
  for (const auto& f : figures) {
    if (!f.k) continue;
    if (f.k == sweep.recommended)
      agree.emplace_back(f.name);
    else
      differ.push_back(fmt::format("{} at k = {}", f.name, *f.k));
  }
  std::string text;
  if (!agree.empty()) text = fmt::format("agrees: {}", fmt::join(agree, ", "));
  if (!differ.empty())
    text += fmt::format("{}differs: {}", text.empty() ? "" : "; ", fmt::join(differ, ", "));
  return text.empty() ? std::string("no other figure") : text;
}

std::string sweep_table(const SweepResult& sweep, Profile profile) {
  std::string out = fmt::format(
      "{} buildings, profile {}, silhouette {}\n", sweep.buildings, profile_name(profile),
      sweep.silhouette_sample ? fmt::format("on a seeded sample of {}", *sweep.silhouette_sample)
                              : std::string("on every building"));
  fmt::format_to(std::back_inserter(out),
                 "{:>4}  {:<20}  {:>16}  {:>8}  {:>8}  {:>14}  {:>17}  {:>9}\n", "k", "silhouette",
                 "objective", "smallest", "largest", "davies_bouldin", "calinski_harabasz",
                 "stability");
  const auto figure = [](const std::optional<double>& value, int decimals) {
    return value ? fmt::format("{:.{}f}", *value, decimals) : std::string("-");
  };
  for (const SweepRow& row : sweep.rows) {
    fmt::format_to(std::back_inserter(out),
                   "{:>4}  {:<20}  {:>16.4f}  {:>8}  {:>8}  {:>14}  {:>17}  {:>9}\n", row.clusters,
                   row.silhouette ? shortest_fixed(*row.silhouette) : "-", row.objective,
                   row.smallest, row.largest, figure(row.davies_bouldin, 4),
                   figure(row.calinski_harabasz, 2), figure(row.stability, 4));
  }
  if (sweep.recommended)
    fmt::format_to(std::back_inserter(out), "Recommended k: {} (highest silhouette; {})\n",
                   *sweep.recommended, agreement(sweep));
  else
    out += "Recommended k: none (no k could be scored)\n";
  return out;
}

std::string sweep_document(const SweepResult& sweep, Profile profile) {
  JsonWriter json;
  json.begin_object();
  json.key("buildings").unsigned_integer(sweep.buildings);
  json.key("preferred_clusters").begin_object();
  const auto preferred = [&json](const char* name, const std::optional<std::uint64_t>& k) {
    json.key(name);
    if (k)
      json.unsigned_integer(*k);
    else
      json.null();
  };
  preferred("calinski_harabasz", sweep.preferred.calinski_harabasz);
  preferred("davies_bouldin", sweep.preferred.davies_bouldin);
  preferred("silhouette", sweep.preferred.silhouette);
  preferred("stability", sweep.preferred.stability);
  json.end_object();
  json.key("profile").string(profile_name(profile));
  json.key("recommended_clusters");
  if (sweep.recommended)
    json.unsigned_integer(*sweep.recommended);
  else
    json.null();
  json.key("results").begin_array();
  for (const SweepRow& row : sweep.rows) {
    const auto optional = [&json](const std::optional<double>& value) {
      if (value)
        json.number(*value);
      else
        json.null();
    };
    json.begin_object();
    json.key("calinski_harabasz");
    optional(row.calinski_harabasz);
    json.key("clusters").unsigned_integer(row.clusters);
    json.key("davies_bouldin");
    optional(row.davies_bouldin);
    json.key("largest").unsigned_integer(row.largest);
    json.key("objective").number(row.objective);
    json.key("silhouette");
    optional(row.silhouette);
    json.key("smallest").unsigned_integer(row.smallest);
    json.key("stability");
    optional(row.stability);
    json.end_object();
  }
  json.end_array();
  json.key("silhouette_sample_size");
  if (sweep.silhouette_sample)
    json.unsigned_integer(*sweep.silhouette_sample);
  else
    json.null();
  json.end_object();
  return std::move(json).take();
}

}  // namespace tuq::cli
