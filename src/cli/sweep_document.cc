#include "cli/sweep_document.h"

#include <fmt/format.h>

#include <iterator>

#include "cli/json_text.h"
#include "core/number_text.h"

namespace tuq::cli {
namespace {

const char* profile_name(Profile profile) {
  switch (profile) {
    case Profile::Shape:
      return "shape";
    case Profile::Daily:
      return "daily";
    case Profile::Size:
      break;
  }
  return "size";
}

}  // namespace

std::string sweep_table(const SweepResult& sweep, Profile profile) {
  std::string out = fmt::format(
      "{} buildings, profile {}, silhouette {}\n", sweep.buildings, profile_name(profile),
      sweep.silhouette_sample ? fmt::format("on a seeded sample of {}", *sweep.silhouette_sample)
                              : std::string("on every building"));
  fmt::format_to(std::back_inserter(out), "{:>4}  {:<20}  {:>16}  {:>8}  {:>8}\n", "k",
                 "silhouette", "objective", "smallest", "largest");
  for (const SweepRow& row : sweep.rows) {
    fmt::format_to(std::back_inserter(out), "{:>4}  {:<20}  {:>16.4f}  {:>8}  {:>8}\n",
                   row.clusters, row.silhouette ? shortest_fixed(*row.silhouette) : "-",
                   row.objective, row.smallest, row.largest);
  }
  if (sweep.recommended)
    fmt::format_to(std::back_inserter(out), "Recommended k: {} (highest silhouette)\n",
                   *sweep.recommended);
  else
    out += "Recommended k: none (no k could be scored)\n";
  return out;
}

std::string sweep_document(const SweepResult& sweep, Profile profile) {
  JsonWriter json;
  json.begin_object();
  json.key("buildings").unsigned_integer(sweep.buildings);
  json.key("profile").string(profile_name(profile));
  json.key("recommended_clusters");
  if (sweep.recommended)
    json.unsigned_integer(*sweep.recommended);
  else
    json.null();
  json.key("results").begin_array();
  for (const SweepRow& row : sweep.rows) {
    json.begin_object();
    json.key("clusters").unsigned_integer(row.clusters);
    json.key("largest").unsigned_integer(row.largest);
    json.key("objective").number(row.objective);
    json.key("silhouette");
    if (row.silhouette)
      json.number(*row.silhouette);
    else
      json.null();
    json.key("smallest").unsigned_integer(row.smallest);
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
