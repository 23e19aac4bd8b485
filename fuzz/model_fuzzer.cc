// Feeds arbitrary bytes to the reader of saved models: it must return a model or a failure,
// never crash, and a model it returns keeps what the reader promises (ratings 1 to the number of
// clusters each once, centres in the space the projection gives). Such a model then places a
// few buildings whose columns are its features: a result or a failure, and every rating one of
// the model's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "analysis/pipeline.h"
#include "cli/model_document.h"
#include "io/building_loader.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "model invariant broken: %s\n", what);
  std::abort();
}

std::string quoted(const std::string& field) {
  std::string out = "\"";
  for (const char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto saved =
      tuq::cli::parse_saved_model(std::string(reinterpret_cast<const char*>(data), size));
  if (!saved) return 0;
  const tuq::ClusterModel& model = saved->model;
  const std::size_t k = model.ratings.size();
  require(k > 0, "a model without clusters");
  require(static_cast<std::size_t>(model.centres.rows()) == k, "a centre per rating");
  const std::set<std::uint64_t> ratings(model.ratings.begin(), model.ratings.end());
  require(ratings.size() == k && *ratings.begin() == 1 && *ratings.rbegin() == k,
          "ratings 1 to the number of clusters each once");
  const std::size_t dims =
      model.pca_axes ? static_cast<std::size_t>(model.pca_axes->cols()) : model.features.size();
  require(static_cast<std::size_t>(model.centres.cols()) == dims, "centres in the model's space");

  // Three buildings with every feature (and shape hour) as a column.
  std::set<std::string> names;
  for (const tuq::ModelFeature& feature : model.features) names.insert(feature.name);
  for (const std::string& hour : model.shape_hours) names.insert(hour);
  names.erase("building_id");
  std::string csv = "building_id";
  for (const std::string& name : names) csv += "," + quoted(name);
  for (int b = 1; b <= 3; ++b) {
    csv += "\nB" + std::to_string(b);
    std::size_t j = 0;
    for ([[maybe_unused]] const std::string& name : names) csv += "," + std::to_string(b * ++j);
  }
  csv += '\n';
  std::istringstream in(csv);
  auto loaded = tuq::load_buildings(in);
  if (!loaded) return 0;
  const std::size_t buildings = loaded->buildings.size();
  const auto placed = tuq::run_assignment(std::move(*loaded), model);
  if (!placed) return 0;
  require(placed->rated_buildings.size() == buildings, "a rating per building");
  for (const tuq::RatedBuilding& building : placed->rated_buildings)
    require(ratings.contains(building.ratings), "a rating the model does not have");
  return 0;
}
