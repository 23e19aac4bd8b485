/*
 * Writes an analysis result as JSON through a caller's function. Both entry points share one walk
 * over the result: the string form passes a function that appends, so the two cannot drift apart.
 * A single JsonWriter lives through the whole document while its text is dropped after each
 * handover, so the pieces are valid JSON only once joined in order.
 */
#include "cli/result_document.h"

#include "cli/centres_csv.h"
#include "cli/cluster_words.h"
#include "cli/json_text.h"
#include "io/month_columns.h"

namespace tuq::cli {

namespace {

// A threshold, not a cap: it is tested after a whole building, so a piece can run over by part of
// one entry. The last piece also carries the summary and the correlations.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

}  // namespace

std::string serialize_result(const AnalysisResult& result) {
  std::string text;
  // Appending to a string cannot fail.
  (void)write_result(result, [&text](std::string_view piece) -> Status {
    text += piece;
    return {};
  });
  return text;
}

Status write_result(const AnalysisResult& result,
                    const std::function<Status(std::string_view)>& write) {
  JsonWriter json;
  // `write` must be done with the bytes when it returns, as the text is dropped right after, even
  // on failure.
  const auto write_out = [&]() -> Status {
    Status written = write(json.text());
    json.forget_text();
    return written;
  };
  json.begin_object();

  json.key("rated_buildings").begin_array();
  for (const RatedBuilding& building : result.rated_buildings) {
    json.begin_object();
    json.key("building_id").string(building.building_id);
    json.key("ratings").unsigned_integer(building.ratings);
    json.end_object();
    if (json.text().size() >= kPieceBytes)
      if (auto written = write_out(); !written) return written;
  }
  json.end_array();

  json.key("summary").begin_object();
  for (const auto& [rating, cluster] : result.summary) {
    json.key(cluster_key(rating)).begin_object();
    json.key("size").unsigned_integer(cluster.size);
    json.key("mean_cooling").number(cluster.mean_cooling);
    json.key("peak_cooling_month").string(peak_month_word(cluster.peak_cooling_month));
    json.key("peak_cooling_value").number(cluster.peak_cooling_value);
    json.key("monthly_pattern").begin_object();
    for (const auto& [month, mean] : cluster.monthly_pattern)
      json.key(month_name(static_cast<std::uint64_t>(month))).number(mean);
    json.end_object();
    // A shape is best seen on a real building: the member nearest the centre. (The size
    // profile's document keeps the keys it always had.)
    if (result.details.profile != Profile::Size) {
      // The key is already out when the lookup fails, so a null has to follow it.
      json.key("representative");
      if (const auto named = representative(result, rating))
        json.string(*named);
      else
        json.null();
    }
    json.end_object();
  }
  json.end_object();

  json.key("correlations").begin_array();
  for (const auto& [feature, coefficient] : result.correlations) {
    json.begin_array().string(feature).number(coefficient).end_array();
  }
  json.end_array();

  json.end_object();
  return write_out();
}

}  // namespace tuq::cli
