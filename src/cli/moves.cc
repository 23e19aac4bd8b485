/*
 * Compares two runs whose buildings were placed by the same model. match_buildings pairs the rows
 * by building identifier and counts the pairs by old and new rating; moves_csv and moves_table
 * turn the result into a file and a printed table. The pairs are row numbers, not copies, so
 * moves_csv must be given the same two runs, in the same order and unchanged.
 */
#include "cli/moves.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "cli/buildings_csv.h"
#include "core/visible_text.h"
#include "io/formula_guard.h"
#include "io/month_columns.h"

namespace tuq::cli {
namespace {

// New minus old, so 1200 followed by 1500 gives 300. A figure missing on either side gives none,
// which keeps an unknown change apart from a change of 0.
std::optional<double> change(const std::optional<double>& before,
                             const std::optional<double>& after) {
  if (!before || !after) return std::nullopt;
  return *after - *before;
}

// A rating without an entry gives empty text, where at() would throw.
std::string label_of(const std::map<std::uint64_t, std::string>& labels, std::uint64_t rating) {
  const auto found = labels.find(rating);
  return found == labels.end() ? std::string() : found->second;
}

// The longest start of `text` of at most `limit` bytes that ends on a whole UTF-8 character.
std::string_view clipped(std::string_view text, std::size_t limit) {
  // Also keeps text[limit] below within the text. That byte is the first one cut off: while it is
  // a continuation byte (10xxxxxx), the cut would split a character and moves back. "aé" takes 3
  // bytes, and a limit of 2 gives "a".
  if (text.size() <= limit) return text;
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return text.substr(0, limit);
}

std::string month_text(const std::optional<int>& month) {
  return month ? month_name(static_cast<std::uint64_t>(*month)) : std::string();
}

}  // namespace

Moves match_buildings(const AnalysisResult& old_run, const AnalysisResult& new_run,
                      std::uint64_t clusters) {
  // The table is as wide as the model has clusters, whatever number a rating holds.
  const auto rating = [clusters](const RatedBuilding& building) -> std::uint64_t {
    // With 5 clusters a rating of 7 counts as 0. Otherwise one huge rating would set the size of
    // the square table.
    return building.ratings <= clusters ? building.ratings : 0;
  };
  // The keys are views of the identifiers held by the runs, which must outlive both maps.
  // try_emplace leaves an existing entry alone, and so keeps the first row of a repeated
  // identifier.
  std::unordered_map<std::string_view, std::size_t> old_row;
  for (std::size_t i = 0; i < old_run.rated_buildings.size(); ++i)
    old_row.try_emplace(old_run.rated_buildings[i].building_id, i);
  std::unordered_map<std::string_view, char> seen;
  Moves moves;
  for (std::size_t j = 0; j < new_run.rated_buildings.size(); ++j) {
    const std::string_view id = new_run.rated_buildings[j].building_id;
    if (!seen.try_emplace(id, 1).second) continue;
    const auto found = old_row.find(id);
    if (found == old_row.end()) continue;
    moves.shared.emplace_back(found->second, j);
  }
  // A pass of its own, as the highest rating must be known before the table can be sized.
  for (const auto& [i, j] : moves.shared)
    moves.top_rating = std::max<std::uint64_t>(
        {moves.top_rating, rating(old_run.rated_buildings[i]), rating(new_run.rated_buildings[j])});
  // One more than the highest rating, to make room for 0: a highest rating of 3 gives 4 by 4.
  // Without shared buildings a single zero remains.
  moves.count.assign(moves.top_rating + 1, std::vector<std::uint64_t>(moves.top_rating + 1, 0));
  for (const auto& [i, j] : moves.shared) {
    const std::uint64_t before = rating(old_run.rated_buildings[i]);
    const std::uint64_t after = rating(new_run.rated_buildings[j]);
    ++moves.count[before][after];
    if (before != after) ++moves.moved;
  }
  return moves;
}

std::string moves_csv(const AnalysisResult& old_run, const AnalysisResult& new_run,
                      const Moves& moves, const std::map<std::uint64_t, std::string>& labels) {
  std::string out =
      "building_id,old_cluster,old_label,new_cluster,new_label,moved,annual_kwh_change,"
      "winter_summer_ratio_change,old_peak_month,new_peak_month,silhouette_change,"
      "distance_to_centre_change,distance_to_next_change,filled_months_change\n";
  for (const auto& [i, j] : moves.shared) {
    const RatedBuilding& building = new_run.rated_buildings[j];
    const std::uint64_t before = old_run.rated_buildings[i].ratings;
    const std::uint64_t after = building.ratings;
    // Figures are found by the row of the rated building, so both lists of a run must be in the
    // same order.
    const BuildingFigures& a = old_run.details.buildings[i];
    const BuildingFigures& b = new_run.details.buildings[j];
    // The values must follow the order of the header above. The filled months are made signed
    // before subtracting, so that going from 3 to 1 gives -2.
    fmt::format_to(
        std::back_inserter(out), "{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n",
        csv_text(building.building_id), before, csv_text(label_of(labels, before)), after,
        csv_text(label_of(labels, after)), before != after ? "yes" : "no",
        csv_number(change(a.annual_kwh, b.annual_kwh)),
        csv_number(change(a.winter_summer_ratio, b.winter_summer_ratio)), month_text(a.peak_month),
        month_text(b.peak_month), csv_number(change(a.silhouette, b.silhouette)),
        csv_number(change(a.distance_to_centre, b.distance_to_centre)),
        csv_number(change(a.distance_to_next, b.distance_to_next)),
        static_cast<std::int64_t>(b.filled_months) - static_cast<std::int64_t>(a.filled_months));
  }
  return out;
}

std::string moves_table(const Moves& moves, const std::map<std::uint64_t, std::string>& labels) {
  std::string out = fmt::format("{} buildings in both files, {} changed cluster\n",
                                moves.shared.size(), moves.moved);
  out += fmt::format("{:<32}", "old \\ new");
  for (std::uint64_t after = 0; after <= moves.top_rating; ++after)
    out += fmt::format("  {:>8}", after);
  out += '\n';
  for (std::uint64_t before = 0; before <= moves.top_rating; ++before) {
    std::uint64_t row_total = 0;
    for (std::uint64_t n : moves.count[before]) row_total += n;
    // Rows without buildings are left out, but columns are all kept, so that the counts stay under
    // their headings.
    if (row_total == 0) continue;
    // A label is read from the model file: shown by visible_text() on the terminal.
    const std::string name = fmt::format("{} {}", before, visible_text(label_of(labels, before)));
    // The format pads a short name but does not cut a long one, which would push the counts out of
    // line.
    out += fmt::format("{:<32}", clipped(name, 32));
    for (std::uint64_t n : moves.count[before]) out += fmt::format("  {:>8}", n);
    out += '\n';
  }
  return out;
}

}  // namespace tuq::cli
