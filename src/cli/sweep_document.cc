/*
 * Turns a finished sweep into text: the table for standard output, the JSON document, and the
 * phrases explaining the choice of k. The figures beyond the silhouette are driven by
 * sweep_indices(): entry i there describes entry i of a row's indices and of the preferred k's, so
 * these lists must keep the same order. Loops over them check both lengths, since a list may be
 * shorter than the index table. The table and the document share choice_reason, so both give the
 * same explanation.
 */
#include "cli/sweep_document.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/cluster_indices.h"
#include "cli/json_text.h"
#include "core/number_text.h"

namespace tuq::cli {

namespace {

// A document member: an unsigned count, or a figure that may be missing (null).
using Member = std::pair<std::string_view, std::variant<std::uint64_t, std::optional<double>>>;

// The members in byte order of their keys, as every document writes them.
void write_members(JsonWriter& json, std::vector<Member> members) {
  // Callers append index keys after the fixed ones, so the order is settled here. The vector is
  // taken by value, which leaves it free to be sorted in place.
  std::ranges::sort(members, {}, &Member::first);
  for (const auto& [key, value] : members) {
    json.key(key);
    if (const auto* count = std::get_if<std::uint64_t>(&value)) {
      json.unsigned_integer(*count);
    } else if (const auto& figure = std::get<std::optional<double>>(value)) {
      // A figure that is present but has no value still gets its key, with null, so a reader can
      // tell it from a key that was left out.
      json.number(*figure);
    } else {
      json.null();
    }
  }
}

}  // namespace

// Compares the recommended k with the k each index prefers. With k = 4 recommended, an index A
// preferring 4 and an index B preferring 6 give "agrees: highest A; differs: lowest B at k = 6",
// where "highest" or "lowest" follows the direction in which that index is better. With no
// recommended k, every preference would count as differing, so sweep_table calls this only when
// there is one.
std::string agreement(const SweepResult& sweep) {
  const std::span<const SweepIndex> indices = sweep_indices();
  std::vector<std::string> agree, differ;
  for (std::size_t i = 0; i < indices.size() && i < sweep.preferred.indices.size(); ++i) {
    const std::optional<std::uint64_t> k = sweep.preferred.indices[i];
    // An index without a preferred k neither agrees nor differs, so it is left out of both lists.
    if (!k) continue;
    const std::string name = fmt::format(
        "{} {}", indices[i].better == Better::Lower ? "lowest" : "highest", indices[i].title);
    if (k == sweep.recommended)
      agree.push_back(name);
    else
      differ.push_back(fmt::format("{} at k = {}", name, *k));
  }
  std::string text;
  if (!agree.empty()) text = fmt::format("agrees: {}", fmt::join(agree, ", "));
  if (!differ.empty())
    text += fmt::format("{}differs: {}", text.empty() ? "" : "; ", fmt::join(differ, ", "));
  // Reached with empty text when no index had a preferred k; the caller puts the result inside
  // parentheses, which must not end up blank.
  return text.empty() ? std::string("no other figure") : text;
}

namespace {

// These words are values in the JSON document, so changing one changes what its readers see. The
// switch has no default, which lets a compiler warn about an enumerator without a case; the final
// return covers a value outside the enumeration.
std::string_view why_word(SetAsideWhy why) {
  switch (why) {
    case SetAsideWhy::Unstable:
      return "unstable";
    case SetAsideWhy::Unscored:
      return "unscored";
    case SetAsideWhy::LowerScore:
      return "lower_silhouette";
  }
  return "unscored";
}

std::string stability_rule(const KChoice& choice) {
  return fmt::format("highest silhouette among the k with stability >= {}",
                     shortest_fixed(choice.bar));
}

}  // namespace

// Sorts the k's set aside into three lists by cause, then appends a clause for each list that is
// not empty, so the k's keep the order of set_aside within a clause. The result is empty when the
// sweep holds no choice.
std::string choice_reason(const SweepResult& sweep) {
  if (!sweep.choice) return {};
  const KChoice& choice = *sweep.choice;
  std::vector<std::string> unstable, lower, unscored;
  for (const SetAside& aside : choice.set_aside) {
    const auto row = std::ranges::find(sweep.rows, aside.clusters, &SweepRow::clusters);
    const auto stability_of = [&]() -> std::optional<double> {
      // The stability column is found by its key, so its position among the indices is free to
      // change.
      const auto at = std::ranges::find(sweep_indices(), "stability", &SweepIndex::key);
      const auto i = static_cast<std::size_t>(at - sweep_indices().begin());
      if (row == sweep.rows.end() || i >= row->indices.size()) return std::nullopt;
      return row->indices[i];
    };
    switch (aside.why) {
      case SetAsideWhy::Unstable:
        unstable.push_back(fmt::format("{} ({})", aside.clusters, fixed(*stability_of(), 2)));
        break;
      case SetAsideWhy::LowerScore:
        lower.push_back(fmt::format("{}", aside.clusters));
        break;
      case SetAsideWhy::Unscored:
        unscored.push_back(fmt::format("{}", aside.clusters));
        break;
    }
  }
  // The opening clause states the rule when it yielded a k, and otherwise says that no k reached
  // the bar.
  std::string text = choice.recommended ? stability_rule(choice)
                                        : fmt::format("no stable k: no k reached stability {}",
                                                      shortest_fixed(choice.bar));
  if (!unstable.empty())
    text += fmt::format("; set aside as unstable: k = {}", fmt::join(unstable, ", "));
  if (!lower.empty())
    text += fmt::format("; stable with a lower silhouette: k = {}", fmt::join(lower, ", "));
  if (!unscored.empty()) text += fmt::format("; not scored: k = {}", fmt::join(unscored, ", "));
  return text;
}

// Builds a heading line, a header, one line per k and a closing recommendation. Missing figures
// are shown as "-" so that later columns keep their place.
std::string sweep_table(const SweepResult& sweep, Profile profile) {
  std::string out = fmt::format(
      "{} buildings, profile {}, silhouette {}\n", sweep.buildings, profile_name(profile),
      sweep.silhouette_sample ? fmt::format("on a seeded sample of {}", *sweep.silhouette_sample)
                              : std::string("on every building"));
  // Each index's column is as wide as its key.
  const std::span<const SweepIndex> indices = sweep_indices();
  // The widths 4, 20, 16, 8 and 8 are repeated in the row format below; change both together or
  // the columns no longer line up.
  fmt::format_to(std::back_inserter(out), "{:>4}  {:<20}  {:>16}  {:>8}  {:>8}", "k", "silhouette",
                 "objective", "smallest", "largest");
  for (const SweepIndex& index : indices)
    fmt::format_to(std::back_inserter(out), "  {}", index.key);
  out += '\n';
  for (const SweepRow& row : sweep.rows) {
    fmt::format_to(std::back_inserter(out), "{:>4}  {:<20}  {:>16.4f}  {:>8}  {:>8}", row.clusters,
                   row.silhouette ? shortest_fixed(*row.silhouette) : "-", row.objective,
                   row.smallest, row.largest);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      // A row with fewer figures than there are indices is filled up with empty ones, unlike in
      // the JSON document, where such members are left out.
      const std::optional<double> value = i < row.indices.size() ? row.indices[i] : std::nullopt;
      // The inner format takes its precision from the index, the outer one its width from the key:
      // 0.91734 with 3 decimals under a 9-character key becomes "0.917" after four spaces of
      // padding, plus the two that separate columns.
      fmt::format_to(std::back_inserter(out), "  {:>{}}",
                     value ? fmt::format("{:.{}f}", *value, indices[i].decimals) : "-",
                     indices[i].key.size());
    }
    out += '\n';
  }
  // The order of the tests matters: the third branch is for a recommendation made without a
  // stability choice, so it must follow the two that need one. A choice with neither a recommended
  // nor a described k falls through to the last line.
  if (sweep.choice && sweep.recommended)
    fmt::format_to(std::back_inserter(out), "Recommended k: {} ({}; {})\n", *sweep.recommended,
                   choice_reason(sweep), agreement(sweep));
  else if (sweep.choice && sweep.described)
    fmt::format_to(std::back_inserter(out),
                   "Recommended k: none ({}); the highest silhouette is at k = {}\n",
                   choice_reason(sweep), *sweep.described);
  else if (sweep.recommended)
    fmt::format_to(std::back_inserter(out), "Recommended k: {} (highest silhouette; {})\n",
                   *sweep.recommended, agreement(sweep));
  else
    out += "Recommended k: none (no k could be scored)\n";
  return out;
}

// Writes the same sweep as JSON. Objects that include index figures are gathered as members and go
// through write_members, while the others are written key by key in the order of the calls.
std::string sweep_document(const SweepResult& sweep, Profile profile) {
  JsonWriter json;
  json.begin_object();
  json.key("buildings").unsigned_integer(sweep.buildings);
  const std::span<const SweepIndex> indices = sweep_indices();
  // A preferred k is a count; null when no k has the figure.
  const auto k_of = [](const std::optional<std::uint64_t>& k) -> Member::second_type {
    if (k) return *k;
    // An empty optional picks the variant's figure alternative, which write_members prints as
    // null.
    return std::optional<double>();
  };
  std::vector<Member> preferred = {{"silhouette", k_of(sweep.preferred.silhouette)}};
  for (std::size_t i = 0; i < indices.size() && i < sweep.preferred.indices.size(); ++i)
    preferred.emplace_back(indices[i].key, k_of(sweep.preferred.indices[i]));
  json.key("preferred_clusters").begin_object();
  write_members(json, std::move(preferred));
  json.end_object();
  // The whole k_choice member is absent when no choice was made, so a reader cannot count on it.
  if (sweep.choice) {
    json.key("k_choice").begin_object();
    json.key("described_clusters");
    if (sweep.described)
      json.unsigned_integer(*sweep.described);
    else
      json.null();
    json.key("reason").string(choice_reason(sweep));
    // The rule is given even when no k met it; the reason above then says that none was stable.
    json.key("rule").string(stability_rule(*sweep.choice));
    json.key("set_aside").begin_array();
    for (const SetAside& aside : sweep.choice->set_aside) {
      json.begin_object();
      json.key("clusters").unsigned_integer(aside.clusters);
      json.key("why").string(why_word(aside.why));
      json.end_object();
    }
    json.end_array();
    json.key("stability_bar").number(sweep.choice->bar);
    json.end_object();
  }
  json.key("profile").string(profile_name(profile));
  json.key("recommended_clusters");
  if (sweep.recommended)
    json.unsigned_integer(*sweep.recommended);
  else
    json.null();
  json.key("results").begin_array();
  for (const SweepRow& row : sweep.rows) {
    std::vector<Member> members = {{"clusters", row.clusters},
                                   {"largest", row.largest},
                                   {"objective", std::optional<double>(row.objective)},
                                   {"silhouette", row.silhouette},
                                   {"smallest", row.smallest}};
    // Figures past the end of the row's list get no key at all, while an entry without a value is
    // written as null.
    for (std::size_t i = 0; i < indices.size() && i < row.indices.size(); ++i)
      members.emplace_back(indices[i].key, row.indices[i]);
    json.begin_object();
    write_members(json, std::move(members));
    json.end_object();
  }
  json.end_array();
  // Null here means that the silhouette was taken over every building, as the table's heading
  // words it.
  json.key("silhouette_sample_size");
  if (sweep.silhouette_sample)
    json.unsigned_integer(*sweep.silhouette_sample);
  else
    json.null();
  json.end_object();
  // The finished text is taken out of the writer, so nothing may be written to it after this.
  return std::move(json).take();
}

}  // namespace tuq::cli
