/*
 * Turns the cluster model of a run into JSON text and such text back into a SavedModel. When
 * writing, check_model runs first, then the text is built and measured against the reader's own
 * limits. When reading, model_text bounds the bytes, parse_document counts the values before it
 * builds a tree, parse_model fills the model and checks its shapes, and check_model then tests the
 * numbers. Both directions share check_model and the member names, so a change to what is written
 * needs its match in parse_model. reading_for then fits the read options to a model's profile.
 */
#include "cli/model_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/pipeline.h"
#include "analysis/standardise.h"
#include "cli/cluster_labels.h"
#include "cli/json_text.h"
#include "cli/output_paths.h"
#include "io/month_columns.h"
#include "io/timestamp.h"
#include "io/typical_days.h"

namespace tuq::cli {
namespace {

// Compared as a whole when reading, so a changed text would refuse models saved before. The
// failure message in parse_model spells the same words out by itself.
constexpr const char* kFormat = "tuq_cli cluster model";

// The values must lie next to each other in memory, as they are read by plain index.
void numbers(JsonWriter& json, const double* values, Eigen::Index count) {
  json.begin_array();
  for (Eigen::Index i = 0; i < count; ++i) json.number(values[i]);
  json.end_array();
}

// Reading uses a JSON library: only the text the writer above gives is expected, and parsing
// decimal floats back to the same doubles is what the library does exactly.
using Json = nlohmann::json;

// The member `key` of `object`, none when absent (or `object` is no object). Members are looked
// up rather than taken with value(), which throws for a member of another type.
const Json* member(const Json& object, const char* key) {
  // The pointer leads into `object` and lasts only as long as the parsed document. A member that
  // is present but null still gives a pointer, so callers test the type as well.
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The text of member `key`; none when it is absent or not text.
std::optional<std::string> text_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Takes a pointer so that the result of member() can be passed straight in: an absent member fails
// with the same message as one of another type. Whole numbers are accepted and widened, so 3 reads
// as 3.0. An empty list succeeds, which leaves the length for the caller to check.
Result<std::vector<double>> number_list(const Json* array, std::string_view what) {
  if (!array || !array->is_array()) return fail(fmt::format("'{}' is not a list of numbers", what));
  std::vector<double> values;
  values.reserve(array->size());
  for (const Json& item : *array) {
    if (!item.is_number()) return fail(fmt::format("'{}' is not a list of numbers", what));
    values.push_back(item.get<double>());
  }
  return values;
}

// Goes in order of dependence and stops at the first failure: the number of features sets the size
// of the projection, and the projection sets the length of each centre. Ranges of the numbers are
// left to check_model.
Result<SavedModel> parse_model(const Json& doc) {
  // An absent or non-text format gives no value, which compares unequal to kFormat and so is
  // refused too.
  if (!doc.is_object() || text_member(doc, "format") != kFormat)
    return fail("Not a cluster model (no \"format\": \"tuq_cli cluster model\")");
  // Only a whole number without a sign counts as a version: 1 and 2 pass, while 0, 3, -1, 2.0 and
  // "2" are refused. The type is tested before get() is called.
  const Json* version = member(doc, "version");
  if (!version || !version->is_number_unsigned() || version->get<std::uint64_t>() == 0 ||
      version->get<std::uint64_t>() > kModelVersion)
    return fail(fmt::format("Unsupported model version (this program reads versions 1 to {})",
                            kModelVersion));
  SavedModel saved;
  ClusterModel& model = saved.model;
  const std::optional<Profile> profile =
      profile_of(text_member(doc, "profile").value_or(std::string()));
  if (!profile) return fail(fmt::format("'profile' is none of {}", profile_words("and")));
  model.profile = *profile;
  // A model without this member keeps the default of ClusterModel. A member that is present but
  // not text gives no value, which differs from both words and is refused, so the dereference
  // below has a value to read.
  if (member(doc, "distance")) {
    const std::optional<std::string> distance = text_member(doc, "distance");
    if (distance != "euclidean" && distance != "chebyshev")
      return fail("'distance' is neither chebyshev nor euclidean");
    model.distance = *distance == "euclidean" ? Distance::Euclidean : Distance::Chebyshev;
  }

  const Json* features = member(doc, "features");
  // At least one feature is required, and the reading of the axes below relies on it for its first
  // row.
  if (!features || !features->is_array() || features->empty())
    return fail("'features' is missing or empty");
  for (const Json& feature : *features) {
    std::optional<std::string> name = text_member(feature, "name");
    if (!name) return fail("A feature has no name");
    ModelFeature f{std::move(*name), {}};
    // Each key is paired with the place its number goes. The slots point into the local `f`, so it
    // may be moved into the model only after this loop.
    for (auto [key, slot] : {std::pair{"fill", &f.scaling.fill}, std::pair{"mean", &f.scaling.mean},
                             std::pair{"spread", &f.scaling.spread}}) {
      const Json* number = member(feature, key);
      if (!number || !number->is_number())
        return fail(fmt::format("Feature '{}' has no number '{}'", f.name, key));
      *slot = number->get<double>();
    }
    model.features.push_back(std::move(f));
  }
  // A version 1 model of the daily profile lacks its hours; it reads, but cannot place.
  const bool with_hours = version->get<std::uint64_t>() >= 2;
  // For version 1 the list stays empty, which check_model takes as a sign to skip its test of
  // feature names against the hours. From version 2 on an empty list is refused, so the two cases
  // stay distinct.
  if (of_hours(model.profile) && with_hours) {
    const Json* hours = member(doc, "shape_hours");
    if (!hours) return fail("'shape_hours' is missing");
    if (!hours->is_array() || hours->empty())
      return fail("'shape_hours' is not a list of column names");
    for (const Json& hour : *hours) {
      if (!hour.is_string()) return fail("'shape_hours' is not a list of column names");
      model.shape_hours.push_back(hour.get<std::string>());
    }
  }
  // The list must be present for this profile but may be empty, for a model taken without
  // holidays.
  if (model.profile == Profile::TypicalDays) {
    const Json* holidays = member(doc, "holidays");
    if (!holidays || !holidays->is_array())
      return fail("'holidays' is not a list of dates (YYYY-MM-DD)");
    std::string lines;
    for (const Json& day : *holidays) {
      // The length also keeps an entry to a single line of the text built here:
      // "2024-12-25\n2024-12-26" has 21 characters and is refused, rather than read as two dates.
      if (!day.is_string() || day.get<std::string>().size() != 10)
        return fail("'holidays' is not a list of dates (YYYY-MM-DD)");
      lines += day.get<std::string>() + '\n';
    }
    // Whether ten characters form a date is decided here. The parser's own error is replaced by
    // one that names the member.
    auto days = holiday_days(lines);
    if (!days) return fail("'holidays' is not a list of dates (YYYY-MM-DD)");
    model.holidays = std::move(*days);
  }
  // Signed, to compare with Eigen's sizes. Without a projection the centres have one coordinate
  // per feature; with one, `dims` becomes the number of components. With 12 features projected
  // onto 3 components, each centre must hold 3 numbers.
  const auto p = static_cast<Eigen::Index>(model.features.size());
  Eigen::Index dims = p;
  // Absent and null both mean that no projection was used; the writer gives null.
  if (const Json* pca = member(doc, "pca"); pca && !pca->is_null()) {
    auto mean = number_list(member(*pca, "mean"), "pca.mean");
    if (!mean) return std::unexpected(std::move(mean.error()));
    if (static_cast<Eigen::Index>(mean->size()) != p)
      return fail("'pca.mean' does not have one value per feature");
    const Json* rows = member(*pca, "axes");
    if (!rows || !rows->is_array() || static_cast<Eigen::Index>(rows->size()) != p)
      return fail("'pca.axes' does not have one row per feature");
    Eigen::MatrixXd axes;
    for (Eigen::Index i = 0; i < p; ++i) {
      auto row = number_list(&(*rows)[static_cast<std::size_t>(i)], "pca.axes");
      if (!row) return std::unexpected(std::move(row.error()));
      // The first row fixes the number of components, and the others must match it: rows of 3, 3
      // and 2 numbers fail at the third. An empty first row would match itself, hence the separate
      // test for it.
      if (i == 0) axes.resize(p, static_cast<Eigen::Index>(row->size()));
      if (static_cast<Eigen::Index>(row->size()) != axes.cols() || row->empty())
        return fail("'pca.axes' rows differ in length");
      for (Eigen::Index c = 0; c < axes.cols(); ++c)
        axes(i, c) = (*row)[static_cast<std::size_t>(c)];
    }
    model.pca_mean = Eigen::Map<const Eigen::RowVectorXd>(mean->data(), p);
    // Taken before the matrix is moved into the model on the next line.
    dims = axes.cols();
    model.pca_axes = std::move(axes);
  }
  const Json* clusters = member(doc, "clusters");
  if (!clusters || !clusters->is_array() || clusters->empty())
    return fail("'clusters' is missing or empty");
  // Row i of the centres belongs to ratings[i]. Both are filled in the order of the document,
  // whatever the ratings are, and that pairing must be kept.
  model.centres.resize(static_cast<Eigen::Index>(clusters->size()), dims);
  Eigen::Index row = 0;
  for (const Json& cluster : *clusters) {
    // Only the lower end is tested here. That no rating exceeds the number of clusters or occurs
    // twice is left to check_model, which sees them all.
    const Json* rating_value = member(cluster, "rating");
    if (!rating_value || !rating_value->is_number_unsigned() ||
        rating_value->get<std::uint64_t>() == 0)
      return fail("A cluster has no rating");
    const auto rating = rating_value->get<std::uint64_t>();
    auto centre = number_list(member(cluster, "centre"), "centre");
    if (!centre) return std::unexpected(std::move(centre.error()));
    if (static_cast<Eigen::Index>(centre->size()) != dims)
      return fail(
          fmt::format("The centre of cluster {} does not have {} coordinates", rating, dims));
    for (Eigen::Index c = 0; c < dims; ++c)
      model.centres(row, c) = (*centre)[static_cast<std::size_t>(c)];
    model.ratings.push_back(rating);
    const Json* label = member(cluster, "label");
    if (label && !label->is_string())
      return fail(fmt::format("The 'label' of cluster {} is not text", rating));
    // A cluster without a label gets an empty one, so each rating read has an entry. A repeated
    // rating would overwrite the earlier label, but check_model then refuses the model.
    saved.labels[rating] = label ? label->get<std::string>() : std::string();
    ++row;
  }
  return saved;
}

// Finite and within kMaxMagnitude: what every number of a model the writer saves is.
bool within_bound(double value) { return std::abs(value) <= kMaxMagnitude; }

// Slack for rounding in the length of a unit axis.
constexpr double kAxisLengthSlack = 1e-6;

// What every model the writer saves satisfies, checked before it is saved and after it is read:
// a model that breaks it was edited, and would place buildings by numbers that overflow or mean
// nothing. The shapes (one mean and axis row per feature, centres of the clustered dimensions)
// are the reader's to check as it reads.
Status check_model(const ClusterModel& model) {
  bool any_varies = false;
  for (const ModelFeature& feature : model.features) {
    for (auto [key, value] :
         {std::pair{"fill", feature.scaling.fill}, std::pair{"mean", feature.scaling.mean},
          std::pair{"spread", feature.scaling.spread}}) {
      // The test is negated so that NaN, for which every comparison is false, is refused along
      // with infinity.
      if (!within_bound(value))
        return fail(fmt::format("Feature '{}' has '{}' {}, beyond {}", feature.name, key, value,
                                kMaxMagnitude));
    }
    // A column's spread is its standard deviation: a constant column (kept when too few vary)
    // has one of 0 or a rounding error.
    if (feature.scaling.spread < 0.0)
      return fail(fmt::format("Feature '{}' has a negative 'spread' {}", feature.name,
                              feature.scaling.spread));
    // One feature that varies is enough; constant ones may stand beside it.
    any_varies = any_varies || feature.scaling.spread > kMinSpread;
  }
  if (!any_varies)
    return fail(fmt::format(
        "No feature has a 'spread' above {}: every building would be placed in the same cluster",
        kMinSpread));
  // An empty list is what a version 1 model is read with, and there is nothing to compare the
  // names with then.
  if (of_hours(model.profile) && !model.shape_hours.empty()) {
    for (const ModelFeature& feature : model.features)
      if (std::ranges::find(model.shape_hours, feature.name) == model.shape_hours.end())
        return fail(fmt::format("Feature '{}' is not one of the 'shape_hours'", feature.name));
  }
  if (model.profile == Profile::Shape) {
    for (const ModelFeature& feature : model.features)
      if (!is_month_column(feature.name))
        return fail(
            fmt::format("Feature '{}' of a shape model is not a month column", feature.name));
  }
  // A projection needs both parts. The writer uses the same condition and saves null when either
  // is missing.
  if (model.pca_mean && model.pca_axes) {
    const Eigen::MatrixXd& axes = *model.pca_axes;
    for (const double value : *model.pca_mean)
      if (!within_bound(value))
        return fail(fmt::format("'pca.mean' holds {}, beyond {}", value, kMaxMagnitude));
    // Rows are features and columns are components. Axes at right angles cannot outnumber the
    // dimensions they lie in, so 12 rows by 3 columns pass and 3 by 12 fail.
    if (axes.cols() > axes.rows())
      return fail(fmt::format("'pca.axes' has more components ({}) than features ({})", axes.cols(),
                              axes.rows()));
    for (Eigen::Index c = 0; c < axes.cols(); ++c) {
      // A principal axis is a unit vector; NaN and overflow fail the comparison too.
      const double length = axes.col(c).norm();
      // An axis of (0.6, 0.8) has length 1. A length of 1.0000005 passes as rounding, one of
      // 1.00001 does not.
      if (!(std::abs(length - 1.0) <= kAxisLengthSlack))
        return fail(fmt::format("Component {} of 'pca.axes' has length {}, not 1", c + 1, length));
    }
  }
  // The writer rates the clusters it saves 1, 2, ... in turn.
  const std::size_t k = model.ratings.size();
  // With k ratings, all within 1 to k and none repeated, each number occurs exactly once, in
  // whatever order. For k = 3, the ratings 3, 1, 2 pass, 1, 2, 4 fail the range and 1, 3, 3 fail
  // as repeated. The range is tested first because the rating then serves as an index.
  std::vector<char> seen(k, 0);
  for (const std::uint64_t rating : model.ratings) {
    if (rating < 1 || rating > k)
      return fail(fmt::format("Cluster 'rating' {} is not one of 1 to {}, the number of clusters",
                              rating, k));
    if (seen[rating - 1])
      return fail(fmt::format("Cluster 'rating' {} is given to more than one cluster", rating));
    seen[rating - 1] = 1;
  }
  // The message looks up the rating by row, so there must be at least as many ratings as centres.
  for (Eigen::Index c = 0; c < model.centres.rows(); ++c) {
    for (const double value : model.centres.row(c))
      if (!within_bound(value))
        return fail(fmt::format("The 'centre' of cluster {} holds {}, beyond {}",
                                model.ratings[static_cast<std::size_t>(c)], value, kMaxMagnitude));
  }
  return {};
}

// Counts the values of a JSON text without building its tree, and stops past `limit`.
class ValueCount final : public nlohmann::json_sax<Json> {
 public:
  explicit ValueCount(std::uint64_t limit) : limit_(limit) {}
  // Tells a text that was too long from one that is malformed, as sax_parse returns false for
  // both.
  bool over() const { return count_ > limit_; }

  bool null() override { return add(); }
  bool boolean(bool) override { return add(); }
  bool number_integer(number_integer_t) override { return add(); }
  bool number_unsigned(number_unsigned_t) override { return add(); }
  bool number_float(number_float_t, const string_t&) override { return add(); }
  bool string(string_t&) override { return add(); }
  bool binary(binary_t&) override { return add(); }
  bool start_object(std::size_t) override { return add(); }
  // Names count like values, since each takes up room in the tree. The text {"a": [1, 2]} counts
  // 5: the object, the name, the list and two numbers.
  bool key(string_t&) override { return add(); }
  // The container was counted when it began.
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return add(); }
  bool end_array() override { return true; }
  // Ends the parse without an exception. The count is then still within the limit, so over() stays
  // false and the caller can report bad syntax.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Returning false makes the parser stop. With a limit of 3 the third value still passes and the
  // fourth brings the count to 4, which over() reports.
  bool add() { return ++count_ <= limit_; }
  std::uint64_t limit_;
  std::uint64_t count_ = 0;
};

// The document of `text`: counted first, so that a text of more values than a model holds is
// refused before its tree is built, then parsed from the bytes as they are.
Result<Json> parse_document(const std::string& text) {
  ValueCount count(kMaxModelValues);
  const bool parsed = Json::sax_parse(text, &count);
  // Must come before the test of `parsed`: stopping at the limit also makes the parse fail, and
  // the text would be reported as not JSON.
  if (count.over())
    return fail(fmt::format("The file holds more than {} Mi values, more than any model holds",
                            kMaxModelValues >> 20));
  if (!parsed) return fail("The file is not JSON");
  // Without exceptions a failed parse gives a discarded value, which is no object, so parse_model
  // would refuse it.
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// The whole file, refused once it passes kMaxModelBytes: a regular file by its size before it is
// read, anything else (a pipe, /dev/zero) once that much has been read.
Result<std::string> model_text(const std::filesystem::path& path) {
  const auto too_large = [] {
    return fail(fmt::format("The file is larger than {} MiB, more than any model takes",
                            kMaxModelBytes >> 20));
  };
  std::ifstream in(path, std::ios::binary);
  // A stream need not set errno, so a missing file is assumed when it holds 0.
  if (!in) return std::unexpected(Failure::os_error(errno ? errno : ENOENT));
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  // Anything but a regular file has no useful size and is given 0. If asking for the size fails,
  // `error` is set, both tests below are skipped and the limit inside the loop does the work.
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
  if (regular && !error && size > kMaxModelBytes) return too_large();
  std::string text;
  if (regular && !error) text.reserve(static_cast<std::size_t>(size));
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  // Each turn grows the text by 64 KiB, reads into the new part and trims it to what arrived. A
  // file of 100,000 bytes gives 65,536 and then 34,464; the short read sets the end-of-file state,
  // which ends the loop.
  while (in) {
    const std::size_t held = text.size();
    text.resize(held + kChunk);
    in.read(text.data() + held, static_cast<std::streamsize>(kChunk));
    text.resize(held + static_cast<std::size_t>(in.gcount()));
    // Tested on every turn, so a pipe, or a file that grows while it is read, holds at most one
    // chunk beyond the limit.
    if (text.size() > kMaxModelBytes) return too_large();
  }
  // Reaching the end sets the fail state as well, so only bad() tells a read error from a normal
  // end.
  if (in.bad()) return std::unexpected(Failure::os_error(errno ? errno : EIO));
  return text;
}

}  // namespace

// The reader finds members by name, so their order here is free, but names, types and the
// conditions under which a member is written must agree with parse_model.
Result<std::string> model_document(const AnalysisResult& result) {
  const ClusterModel& model = result.model;
  if (auto checked = check_model(model); !checked)
    return std::unexpected(std::move(checked.error()));
  const std::map<std::uint64_t, std::string> labels =
      cluster_labels(result.summary, result.details);
  JsonWriter json;
  json.begin_object();
  json.key("format").string(kFormat);
  json.key("version").unsigned_integer(kModelVersion);
  json.key("profile").string(profile_name(model.profile));
  // Written only when not the Chebyshev distance, which a model without it was found with.
  if (model.distance == Distance::Euclidean) json.key("distance").string("euclidean");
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
  // The same condition under which parse_model demands the member from version 2 on.
  if (of_hours(model.profile)) {
    json.key("shape_hours").begin_array();
    for (const std::string& hour : model.shape_hours) json.string(hour);
    json.end_array();
  }
  if (model.profile == Profile::TypicalDays) {
    json.key("holidays").begin_array();
    for (const std::int32_t day : model.holidays) {
      int year = 0, month = 0, date = 0;
      // Holidays are held as day numbers. The padding gives the ten characters that the reader
      // insists on, such as 2024-03-05.
      civil_from_days(day, year, month, date);
      json.string(fmt::format("{:04}-{:02}-{:02}", year, month, date));
    }
    json.end_array();
  }
  json.key("pca");
  if (model.pca_mean && model.pca_axes) {
    json.begin_object();
    json.key("mean");
    numbers(json, model.pca_mean->data(), model.pca_mean->size());
    json.key("axes").begin_array();
    for (Eigen::Index i = 0; i < model.pca_axes->rows(); ++i) {
      // Copied because a row of a column-major matrix is not contiguous, while numbers() needs its
      // values side by side.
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
    // A cluster that got no label is written with an empty one.
    json.key("label").string(labels.contains(rating) ? labels.at(rating) : std::string());
    json.key("centre");
    // Passed without a copy, which relies on the coordinates of one centre lying side by side in
    // memory.
    numbers(json, model.centres.row(c).data(), model.centres.cols());
    json.end_object();
  }
  json.end_array();
  json.end_object();
  std::string text = std::move(json).take();
  // Added before the size is tested, so that the limit applies to the whole text.
  text += '\n';
  // What the reader would refuse is not written.
  if (text.size() > kMaxModelBytes)
    return fail(fmt::format("The model takes {} bytes, more than the {} MiB a model may take",
                            text.size(), kMaxModelBytes >> 20));
  // Counts with the reader's own counter and limit, so both sides agree on what is too much. Only
  // passing the limit is reported here.
  ValueCount count(kMaxModelValues);
  if (!Json::sax_parse(text, &count) && count.over())
    return fail(fmt::format("The model holds more than the {} Mi values a model may hold",
                            kMaxModelValues >> 20));
  return text;
}

// The order matters: check_model relies on the shapes that parse_model has established, such as
// one rating for each centre.
Result<SavedModel> parse_saved_model(const std::string& text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto saved = parse_model(*doc);
  if (!saved) return saved;
  if (auto checked = check_model(saved->model); !checked)
    return std::unexpected(std::move(checked.error()));
  return saved;
}

Result<SavedModel> read_model(const std::filesystem::path& path) {
  // Built once and put over whichever cause follows, from reading the file or from its content.
  const std::string shown = "Failed to read model: " + display_path(path);
  auto text = model_text(path);
  if (!text) return fail(shown, std::move(text.error()));
  auto saved = parse_saved_model(*text);
  if (!saved) return fail(shown, std::move(saved.error()));
  return saved;
}

// Works on its own copy of the options. The first refusal comes before the early return, so that a
// holidays file given with a model of months is reported and not ignored.
Result<ReadOptions> reading_for(const ClusterModel& model, ReadOptions reading) {
  if (reading.holidays_file && model.profile != Profile::TypicalDays)
    return fail(fmt::format("--holidays applies to a model of the typical-days profile, not {}",
                            profile_name(model.profile)));
  // Models of months leave here with the options as given, so the layout and period below concern
  // only profiles of hours.
  if (!of_hours(model.profile)) return reading;
  // The model's own list unless another is given (the next year's, say).
  if (model.profile == Profile::TypicalDays && !reading.holidays_file)
    reading.holidays = model.holidays;
  if (!reads_readings(reading.layout))
    return fail(fmt::format(
        "The model is of the {} profile, which places meter readings: give their layout "
        "(--layout {})",
        profile_name(model.profile), readings_layout_words()));
  // Whatever profile of hours is not Daily is read as typical days, so a new one would need its
  // own case here.
  reading.period = model.profile == Profile::Daily ? Period::HourOfDay : Period::TypicalDays;
  return reading;
}

}  // namespace tuq::cli
