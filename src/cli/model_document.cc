#include "cli/model_document.h"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cluster_labels.h"
#include "cli/json_text.h"
#include "cli/output_paths.h"

namespace tuq::cli {
namespace {

constexpr const char* kFormat = "tuq_cli cluster model";

void numbers(JsonWriter& json, const double* values, Eigen::Index count) {
  json.begin_array();
  for (Eigen::Index i = 0; i < count; ++i) json.number(values[i]);
  json.end_array();
}

// Reading uses a JSON library: only the text the writer above gives is expected, and parsing
// decimal floats back to the same doubles is what the library does exactly.
using Json = nlohmann::json;

Result<std::vector<double>> number_list(const Json& array, std::string_view what) {
  if (!array.is_array()) return fail(fmt::format("'{}' is not a list of numbers", what));
  std::vector<double> values;
  for (const Json& item : array) {
    if (!item.is_number()) return fail(fmt::format("'{}' is not a list of numbers", what));
    values.push_back(item.get<double>());
  }
  return values;
}

Result<SavedModel> parse_model(const Json& doc) {
  if (!doc.is_object() || doc.value("format", std::string()) != kFormat)
    return fail("Not a cluster model (no \"format\": \"tuq_cli cluster model\")");
  if (!doc.contains("version") || !doc["version"].is_number_unsigned() ||
      doc["version"].get<std::uint64_t>() == 0 ||
      doc["version"].get<std::uint64_t>() > kModelVersion)
    return fail(fmt::format("Unsupported model version (this program reads versions 1 to {})",
                            kModelVersion));
  SavedModel saved;
  ClusterModel& model = saved.model;
  const std::string profile = doc.value("profile", std::string());
  if (profile != "size" && profile != "shape" && profile != "daily")
    return fail("'profile' is none of size, shape and daily");
  model.profile = profile == "shape"   ? Profile::Shape
                  : profile == "daily" ? Profile::Daily
                                       : Profile::Size;

  if (!doc.contains("features") || !doc["features"].is_array() || doc["features"].empty())
    return fail("'features' is missing or empty");
  for (const Json& feature : doc["features"]) {
    if (!feature.is_object() || !feature.contains("name") || !feature["name"].is_string())
      return fail("A feature has no name");
    ModelFeature f{feature["name"].get<std::string>(), {}};
    for (auto [key, slot] : {std::pair{"fill", &f.scaling.fill}, std::pair{"mean", &f.scaling.mean},
                             std::pair{"spread", &f.scaling.spread}}) {
      if (!feature.contains(key) || !feature[key].is_number())
        return fail(fmt::format("Feature '{}' has no number '{}'", f.name, key));
      *slot = feature[key].get<double>();
    }
    model.features.push_back(std::move(f));
  }
  // A version 1 model of the daily profile lacks its hours; it reads, but cannot place.
  const bool with_hours = doc["version"].get<std::uint64_t>() >= 2;
  if (model.profile == Profile::Daily && with_hours && !doc.contains("shape_hours"))
    return fail("'shape_hours' is missing");
  if (model.profile == Profile::Daily && with_hours) {
    const Json& hours = doc["shape_hours"];
    if (!hours.is_array() || hours.empty())
      return fail("'shape_hours' is not a list of column names");
    for (const Json& hour : hours) {
      if (!hour.is_string()) return fail("'shape_hours' is not a list of column names");
      model.shape_hours.push_back(hour.get<std::string>());
    }
  }
  const auto p = static_cast<Eigen::Index>(model.features.size());
  Eigen::Index dims = p;
  if (doc.contains("pca") && !doc["pca"].is_null()) {
    const Json& pca = doc["pca"];
    auto mean = number_list(pca.value("mean", Json()), "pca.mean");
    if (!mean) return std::unexpected(std::move(mean.error()));
    if (static_cast<Eigen::Index>(mean->size()) != p)
      return fail("'pca.mean' does not have one value per feature");
    if (!pca.contains("axes") || !pca["axes"].is_array() ||
        static_cast<Eigen::Index>(pca["axes"].size()) != p)
      return fail("'pca.axes' does not have one row per feature");
    Eigen::MatrixXd axes;
    for (Eigen::Index i = 0; i < p; ++i) {
      auto row = number_list(pca["axes"][static_cast<std::size_t>(i)], "pca.axes");
      if (!row) return std::unexpected(std::move(row.error()));
      if (i == 0) axes.resize(p, static_cast<Eigen::Index>(row->size()));
      if (static_cast<Eigen::Index>(row->size()) != axes.cols() || row->empty())
        return fail("'pca.axes' rows differ in length");
      for (Eigen::Index c = 0; c < axes.cols(); ++c)
        axes(i, c) = (*row)[static_cast<std::size_t>(c)];
    }
    model.pca_mean = Eigen::Map<const Eigen::RowVectorXd>(mean->data(), p);
    dims = axes.cols();
    model.pca_axes = std::move(axes);
  }
  if (!doc.contains("clusters") || !doc["clusters"].is_array() || doc["clusters"].empty())
    return fail("'clusters' is missing or empty");
  model.centres.resize(static_cast<Eigen::Index>(doc["clusters"].size()), dims);
  Eigen::Index row = 0;
  for (const Json& cluster : doc["clusters"]) {
    if (!cluster.is_object() || !cluster.contains("rating") ||
        !cluster["rating"].is_number_unsigned() || cluster["rating"].get<std::uint64_t>() == 0)
      return fail("A cluster has no rating");
    const auto rating = cluster["rating"].get<std::uint64_t>();
    auto centre = number_list(cluster.value("centre", Json()), "centre");
    if (!centre) return std::unexpected(std::move(centre.error()));
    if (static_cast<Eigen::Index>(centre->size()) != dims)
      return fail(
          fmt::format("The centre of cluster {} does not have {} coordinates", rating, dims));
    for (Eigen::Index c = 0; c < dims; ++c)
      model.centres(row, c) = (*centre)[static_cast<std::size_t>(c)];
    model.ratings.push_back(rating);
    saved.labels[rating] = cluster.value("label", std::string());
    ++row;
  }
  return saved;
}

}  // namespace

std::string model_document(const AnalysisResult& result) {
  const ClusterModel& model = result.model;
  std::map<std::uint64_t, std::string> labels;
  for (std::size_t i = 0; i < result.summary.size(); ++i) {
    const std::string& name = result.summary[i].first;
    labels[std::stoull(name.substr(name.find('_') + 1))] =
        cluster_label(name, result.summary[i].second, result.details);
  }
  JsonWriter json;
  json.begin_object();
  json.key("format").string(kFormat);
  json.key("version").unsigned_integer(kModelVersion);
  json.key("profile").string(model.profile == Profile::Shape   ? "shape"
                             : model.profile == Profile::Daily ? "daily"
                                                               : "size");
  json.key("features").begin_array();
  for (const ModelFeature& feature : model.features) {
    json.begin_object();
    json.key("name").string(feature.name);
    json.key("fill").number(feature.scaling.fill);
    json.key("mean").number(feature.scaling.mean);
    json.key("spread").number(feature.scaling.spread);
    json.end_object();
  }
  json.end_array();
  if (model.profile == Profile::Daily) {
    json.key("shape_hours").begin_array();
    for (const std::string& hour : model.shape_hours) json.string(hour);
    json.end_array();
  }
  json.key("pca");
  if (model.pca_mean && model.pca_axes) {
    json.begin_object();
    json.key("mean");
    numbers(json, model.pca_mean->data(), model.pca_mean->size());
    json.key("axes").begin_array();
    for (Eigen::Index i = 0; i < model.pca_axes->rows(); ++i) {
      const Eigen::RowVectorXd row = model.pca_axes->row(i);
      numbers(json, row.data(), row.size());
    }
    json.end_array();
    json.end_object();
  } else {
    json.null();
  }
  json.key("clusters").begin_array();
  for (Eigen::Index c = 0; c < model.centres.rows(); ++c) {
    const std::uint64_t rating = model.ratings[static_cast<std::size_t>(c)];
    json.begin_object();
    json.key("rating").unsigned_integer(rating);
    json.key("label").string(labels.contains(rating) ? labels[rating] : std::string());
    json.key("centre");
    numbers(json, model.centres.row(c).data(), model.centres.cols());
    json.end_object();
  }
  json.end_array();
  json.end_object();
  std::string text = std::move(json).take();
  text += '\n';
  return text;
}

Result<SavedModel> read_model(const std::filesystem::path& path) {
  const std::string shown = "Failed to read model: " + display_path(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(shown, Failure::os_error(errno ? errno : ENOENT));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(shown, Failure::os_error(errno ? errno : EIO));
  const Json doc = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail(shown, Failure("The file is not JSON"));
  auto saved = parse_model(doc);
  if (!saved) return fail(shown, std::move(saved.error()));
  return saved;
}

Result<InputOptions> reading_for(const ClusterModel& model, InputOptions reading) {
  if (model.profile != Profile::Daily) return reading;
  if (reading.layout == Layout::Wide)
    return fail(
        "The model is of the daily profile, which places meter readings: give their layout "
        "(--layout long, slots or columns)");
  reading.period = Period::HourOfDay;
  return reading;
}

}  // namespace tuq::cli
