/*
 * Turns a model's centres into a table in the features' own units. Each row joins data held in
 * different places by rating: the centre from the model, the size from the summary, the label from
 * the caller's map and the representative from a scan of the buildings. Centre values are first
 * taken back to z-scores if they were projected, then unscaled feature by feature.
 */
#include "cli/centres_csv.h"

#include <fmt/format.h>

#include <Eigen/Core>
#include <iterator>

#include "cli/buildings_csv.h"

namespace tuq::cli {

std::optional<std::string> representative(const AnalysisResult& result, std::uint64_t rating) {
  const auto& figures = result.details.buildings;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < result.rated_buildings.size() && i < figures.size(); ++i) {
    // A building without a distance cannot be ranked, so it is passed over even when its rating
    // matches.
    if (result.rated_buildings[i].ratings != rating || !figures[i].distance_to_centre) continue;
    // The strict comparison keeps the earlier building on a tie: distances 0.4, 0.2, 0.2 select
    // the second.
    if (!best || *figures[i].distance_to_centre < *figures[*best].distance_to_centre) best = i;
  }
  if (!best) return std::nullopt;
  return result.rated_buildings[*best].building_id;
}

Result<std::string> centres_csv(const AnalysisResult& result,
                                const std::map<std::uint64_t, std::string>& labels) {
  const ClusterModel& model = result.model;
  if (model.centres.rows() == 0 || model.features.empty())
    return fail("A clustering of fewer than 2 clusters has no centres");
  std::string out = "cluster_number,label,size,representative";
  for (const ModelFeature& feature : model.features) out += "," + csv_text(feature.name);
  out += "\n";
  std::map<std::uint64_t, std::uint64_t> size;
  for (const auto& [rating, summary] : result.summary) size[rating] = summary.size;
  // Rating order: centre c holds rating model.ratings[c].
  std::map<std::uint64_t, Eigen::Index> centre_of;
  // Inverts the list so that walking the map gives ascending ratings: ratings 3, 1, 2 write
  // centres 1, 2, 0 in that order.
  for (std::size_t c = 0; c < model.ratings.size(); ++c)
    centre_of[model.ratings[c]] = static_cast<Eigen::Index>(c);
  for (const auto& [rating, c] : centre_of) {
    // Back from the clustered space: through the projection when there is one, then from
    // z-scores to the feature's units.
    Eigen::RowVectorXd z = model.centres.row(c);
    // With k components and n features, the centre is 1 by k and the transposed axes k by n, so
    // the product has one value per feature before the mean is added back.
    if (model.pca_axes && model.pca_mean)
      z = *model.pca_mean + model.centres.row(c) * model.pca_axes->transpose();
    const auto label = labels.find(rating);
    fmt::format_to(std::back_inserter(out), "{},{},{},{}", rating,
                   csv_text(label == labels.end() ? std::string() : label->second),
                   size.contains(rating) ? size.at(rating) : 0,
                   csv_text(representative(result, rating).value_or(std::string())));
    for (std::size_t f = 0; f < model.features.size(); ++f) {
      const Scaling& scaling = model.features[f].scaling;
      // Mean 10, spread 2 and a z-score of 1.5 give 13. A feature beyond the end of z gets its
      // mean, as a z-score of 0 would.
      const double value = f < static_cast<std::size_t>(z.size())
                               ? scaling.mean + scaling.spread * z(static_cast<Eigen::Index>(f))
                               : scaling.mean;
      out += "," + csv_number(value);
    }
    out += "\n";
  }
  return out;
}

}  // namespace tuq::cli
