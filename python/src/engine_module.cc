// tuq._engine: the engine's entry points for the Python package. Arrays come in as float64,
// C-contiguous NumPy arrays (the package converts anything else, which is a copy) and are read
// in place; every long call runs with the interpreter's lock released.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "analysis/chebyshev_silhouette.h"
#include "analysis/pipeline.h"
#include "analysis/profile.h"
#include "analysis/row_sample.h"
#include "analysis/silhouette.h"
#include "array_table.h"
#include "cli/model_document.h"
#include "cli/run_input.h"
#include "engine_results.h"
#include "io/input_layout.h"
#include "io/layout_table.h"
#include "io/read_options.h"
#include "log_capture.h"

namespace py = pybind11;

namespace tuq::python {
namespace {

using Values = py::array_t<double, py::array::c_style>;

// A failure of the engine as the ValueError Python code expects, its causes after it.
[[noreturn]] void raise(const Failure& failure) {
  // Joins the chain with colons: the messages "Failed to read input" and "no header" become
  // "Failed to read input: no header". The first message gets no separator because text is still
  // empty.
  std::string text;
  for (const std::string& message : failure.chain()) text += (text.empty() ? "" : ": ") + message;
  throw py::value_error(text);
}

// Unwraps a result or throws its failure as a Python error. raise does not return, so the
// dereference is reached only with a value. The callers run the engine without the interpreter's
// lock and call this once they hold it again.
template <typename T>
T take(Result<T> result) {
  if (!result) raise(result.error());
  return std::move(*result);
}

// Turns the word into a profile or throws, listing the accepted words in the message.
Profile profile_named(const std::string& word) {
  if (const auto profile = profile_of(word)) return *profile;
  throw py::value_error("Unknown profile '" + word + "': " + profile_words("or"));
}

// The rows of a 2-d array of values, with one name a column and one identifier a row.
LoadedBuildings loaded_from(const Values& values, const std::vector<std::string>& ids,
                            const std::vector<std::string>& columns) {
  // Tested before shape(1) is read, which needs a second dimension to exist.
  if (values.ndim() != 2) throw py::value_error("The values must be a 2-d array");
  if (static_cast<std::size_t>(values.shape(1)) != columns.size())
    throw py::value_error("One column name a column of values is needed");
  // The pointer and the row count are taken while the lock is held, so the unlocked part below
  // works on plain C++ data. The caller's reference to the array keeps the buffer alive meanwhile.
  const double* data = values.data();
  const auto rows = static_cast<std::size_t>(values.shape(0));
  // The lambda gives the lock release a scope of its own: the result is built first, then the lock
  // is taken back as the lambda returns, and only then can take throw.
  Result<LoadedBuildings> loaded = [&] {
    const py::gil_scoped_release unlocked;
    return table_from_arrays(data, rows, ids, columns);
  }();
  return take(std::move(loaded));
}

// Checks the arguments, copies the array into a table, then fits the clusters and writes the model
// text in one unlocked stretch. Python objects are made only after that stretch, because creating
// them needs the interpreter's lock.
py::dict analyse(const Values& values, const std::vector<std::string>& ids,
                 const std::vector<std::string>& columns, std::uint64_t clusters,
                 const std::string& profile, std::optional<std::string> sort_by,
                 std::optional<std::string> selected, std::optional<std::uint64_t> sample, int runs,
                 std::uint64_t seed, bool figures, bool reduce) {
  // 0: the program's own count for the profile.
  if (runs < 0) throw py::value_error("At least one K-means run is needed");
  // An absent sample passes; only an explicit 0 is refused.
  if (sample && *sample == 0) throw py::value_error("The silhouette sample must be positive");
  // sort_by and selected are moved from here and must not be read afterwards. A runs of 0 becomes
  // an empty kmeans_runs, while 5 is passed on as 5. An unknown profile throws at this point,
  // before the values are copied.
  AnalysisSettings settings{.clusters = clusters,
                            .sort_by = std::move(sort_by),
                            .columns = std::move(selected),
                            .profile = profile_named(profile),
                            .silhouette_sample = sample,
                            .building_figures = figures,
                            .reduce = reduce,
                            .kmeans_runs = runs > 0 ? std::optional<int>(runs) : std::nullopt,
                            .kmeans_seed = seed,
                            .min_months = std::nullopt};
  LoadedBuildings loaded = loaded_from(values, ids, columns);
  // Declared outside the unlocked block so that the outcome survives it. After the block either
  // result or failure is set, not both, and model can be set only together with result.
  std::optional<AnalysisResult> result;
  std::optional<Failure> failure;
  std::optional<std::string> model;
  {
    const py::gil_scoped_release unlocked;
    auto analysed = run_cluster_analysis(std::move(loaded), settings);
    if (analysed) {
      result = std::move(*analysed);
      // A model that places nothing (no feature varies) is not written: the fit stands without.
      if (auto document = cli::model_document(*result)) model = std::move(*document);
    } else {
      failure = std::move(analysed.error());
    }
  }
  // Past this line result holds a value, which the dereferences below rely on.
  if (failure) raise(*failure);
  py::dict out = analysis_dict(*result);
  // The key is present in either case, with None when there is no model text.
  out["model"] = model ? py::object(py::str(*model)) : py::object(py::none());
  // The centres in rating order: row r is the centre of rating r + 1.
  const ClusterModel& fitted = result->model;
  // The new array is not zeroed, so the ratings have to be a permutation of 1 to the number of
  // centres for each row to be written. A centre stored at index 0 with rating 3 lands in row 2.
  py::array_t<double> centres({fitted.centres.rows(), fitted.centres.cols()});
  for (Eigen::Index c = 0; c < fitted.centres.rows(); ++c)
    for (Eigen::Index j = 0; j < fitted.centres.cols(); ++j)
      centres.mutable_at(static_cast<py::ssize_t>(fitted.ratings[static_cast<std::size_t>(c)] - 1),
                         j) = fitted.centres(c, j);
  out["centres"] = centres;
  return out;
}

// Reads the model before it looks at the arrays, so a malformed model is reported first. The table
// is then assigned to the saved centres, and the distances are worked out here from the
// coordinates that the assignment returns.
py::dict place(const std::string& model_text, const Values& values,
               const std::vector<std::string>& ids, const std::vector<std::string>& columns) {
  Result<cli::SavedModel> parsed = [&] {
    const py::gil_scoped_release unlocked;
    return cli::parse_saved_model(model_text);
  }();
  if (!parsed) raise(Failure("Failed to read model", parsed.error()));
  // Has to outlive the distance loop, since centres below is a reference into it.
  const cli::SavedModel saved = std::move(*parsed);
  LoadedBuildings loaded = loaded_from(values, ids, columns);
  Result<AnalysisResult> placed = [&] {
    const py::gil_scoped_release unlocked;
    return run_assignment(std::move(loaded), saved.model, true);
  }();
  const AnalysisResult result = take(std::move(placed));
  py::dict out = analysis_dict(result);
  // The coordinates of the placed rows (every row but those without a shape) and their
  // distances to each centre in rating order.
  const FeatureMatrix& at = result.coordinates;
  const FeatureMatrix& centres = saved.model.centres;
  // Counts the caller's rows, not the placed ones. It matches the array's row count because
  // table_from_arrays refuses any other number of identifiers.
  const auto rows = static_cast<py::ssize_t>(ids.size());
  const auto k = static_cast<py::ssize_t>(centres.rows());
  py::array_t<double> distances({rows, k});
  // Rows that were not placed keep this NaN. With three rows and coordinate_rows holding 0 and 2,
  // row 1 stays NaN in every column.
  std::fill_n(distances.mutable_data(), rows * k, std::nan(""));
  {
    // The view is made while the lock is held, as that checks the array's dimensions and
    // writeability. Its element access is plain memory access, which is what allows the loop to
    // run unlocked.
    auto view = distances.mutable_unchecked<2>();
    const py::gil_scoped_release unlocked;
    for (std::size_t p = 0; p < result.coordinate_rows.size(); ++p) {
      // p counts the placed rows and indexes the coordinates; row is the position in the caller's
      // array. The two drift apart after the first row that was not placed.
      const auto row = static_cast<py::ssize_t>(result.coordinate_rows[p]);
      for (Eigen::Index c = 0; c < centres.rows(); ++c) {
        const auto rating =
            static_cast<py::ssize_t>(saved.model.ratings[static_cast<std::size_t>(c)]);
        // An unevaluated Eigen expression that refers to both matrices; the branch below computes
        // it without a temporary vector. A difference of (3, -4) gives 5 under the Euclidean
        // distance and 4 under the other one.
        const auto difference = at.row(static_cast<Eigen::Index>(p)) - centres.row(c);
        view(row, rating - 1) = saved.model.distance == Distance::Euclidean
                                    ? std::sqrt(difference.squaredNorm())
                                    : difference.cwiseAbs().maxCoeff();
      }
    }
  }
  out["distances"] = distances;
  return out;
}

// Follows the same path as analyse, with a range of cluster counts in place of one, and returns
// only the sweep's figures.
py::dict sweep(const Values& values, const std::vector<std::string>& ids,
               const std::vector<std::string>& columns, std::uint64_t min_clusters,
               std::uint64_t max_clusters, const std::string& profile,
               std::optional<std::string> selected, std::optional<std::uint64_t> sample) {
  // Equal bounds are accepted, so 2 and 2 tries a single count. The check comes before the array
  // is copied.
  if (min_clusters < 2 || max_clusters < min_clusters)
    throw py::value_error("The sweep needs 2 <= min_clusters <= max_clusters");
  SweepSettings settings{.min_clusters = min_clusters,
                         .max_clusters = max_clusters,
                         .columns = std::move(selected),
                         .profile = profile_named(profile),
                         .silhouette_sample = sample,
                         .min_months = std::nullopt};
  LoadedBuildings loaded = loaded_from(values, ids, columns);
  Result<SweepResult> swept = [&] {
    const py::gil_scoped_release unlocked;
    return run_k_sweep(std::move(loaded), settings);
  }();
  return sweep_dict(take(std::move(swept)));
}

// Labels as the engine takes them; negative labels are refused.
std::vector<std::uint64_t> label_list(const py::array_t<std::int64_t, py::array::c_style>& labels,
                                      std::size_t rows) {
  // The dimension is tested first because shape(0) throws an error of its own on a 0-d array.
  if (labels.ndim() != 1 || static_cast<std::size_t>(labels.shape(0)) != rows)
    throw py::value_error("One label a row is needed");
  std::vector<std::uint64_t> out(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::int64_t label = labels.data()[i];
    // Without this check the cast below would turn -1 into 18446744073709551615, a valid-looking
    // label.
    if (label < 0) throw py::value_error("Labels must not be negative");
    out[i] = static_cast<std::uint64_t>(label);
  }
  return out;
}

// Scores the points as given, without building a table. The samples array has one entry for each
// input row even when only a sample is scored, so callers can line it up with their own rows.
py::dict silhouette(const Values& points,
                    const py::array_t<std::int64_t, py::array::c_style>& labels,
                    const std::string& metric, std::optional<std::uint64_t> sample,
                    std::uint64_t seed) {
  if (points.ndim() != 2) throw py::value_error("The points must be a 2-d array");
  if (metric != "euclidean" && metric != "chebyshev")
    throw py::value_error("Unknown metric '" + metric + "': euclidean or chebyshev");
  if (sample && *sample == 0) throw py::value_error("The sample must be positive");
  const auto rows = static_cast<std::size_t>(points.shape(0));
  const auto dims = static_cast<Eigen::Index>(points.shape(1));
  // A C++ copy of the labels, which the unlocked block can use without touching Python.
  std::vector<std::uint64_t> all_labels = label_list(labels, rows);
  const bool euclidean = metric == "euclidean";
  SilhouetteDetail detail;
  std::vector<std::size_t> scored;
  {
    const py::gil_scoped_release unlocked;
    // Maps the NumPy buffer in place, so the points are copied only when a smaller sample is
    // picked below.
    const Eigen::Map<const FeatureMatrix> data(points.data(), static_cast<Eigen::Index>(rows),
                                               dims);
    // Without a sample the request is for all rows. The returned row numbers are kept, as they
    // lead the coefficients back to their input rows.
    scored = sample_rows(rows, sample ? static_cast<std::size_t>(*sample) : rows, seed);
    // Takes the points as they stand, so it needs scored[s] to equal s when all rows are returned.
    if (scored.size() == rows) {
      detail = euclidean ? silhouette_detail(data, all_labels)
                         : chebyshev_silhouette_detail(data, all_labels);
    } else {
      // Row s of picked is input row scored[s], and its label moves with it. With scored holding 1
      // and 4, picked has two rows and its row 1 is input row 4.
      FeatureMatrix picked(static_cast<Eigen::Index>(scored.size()), dims);
      std::vector<std::uint64_t> picked_labels(scored.size());
      for (std::size_t s = 0; s < scored.size(); ++s) {
        picked.row(static_cast<Eigen::Index>(s)) = data.row(static_cast<Eigen::Index>(scored[s]));
        picked_labels[s] = all_labels[scored[s]];
      }
      detail = euclidean ? silhouette_detail(picked, picked_labels)
                         : chebyshev_silhouette_detail(picked, picked_labels);
    }
  }
  py::array_t<double> coefficient(static_cast<py::ssize_t>(rows));
  // NaN remains for rows outside the sample and for rows that the detail marks as not scored.
  std::fill_n(coefficient.mutable_data(), rows, std::nan(""));
  // The second bound covers a detail with fewer coefficients than sampled rows; if it has none,
  // all samples stay NaN.
  for (std::size_t s = 0; s < scored.size() && s < detail.coefficient.size(); ++s)
    if (detail.scored[s])
      coefficient.mutable_at(static_cast<py::ssize_t>(scored[s])) = detail.coefficient[s];
  py::dict out;
  // None tells a missing score apart from a score of 0.
  out["score"] = detail.score ? py::object(py::float_(*detail.score)) : py::object(py::none());
  out["samples"] = coefficient;
  out["scored_rows"] = scored.size();
  return out;
}

// The table of an input file (or a directory of files) read as the program reads it; the
// values array is a view of the engine's table, which it keeps alive.
py::tuple read_table(const std::string& path, const std::string& layout,
                     std::optional<std::string> id, std::optional<std::string> time,
                     std::optional<std::string> value, std::optional<std::string> date,
                     std::uint64_t skip_lines,
                     std::optional<std::pair<std::string, std::string>> filter,
                     const std::string& delimiter, bool decimal_comma,
                     std::optional<std::string> time_format, const std::string& interval_label,
                     double min_coverage, const std::string& period,
                     std::optional<std::string> holidays) {
  // The words are checked and translated before the input is opened, so a wrong option is reported
  // without any reading.
  ReadOptions options;
  const auto named = layout_named(layout);
  if (!named) throw py::value_error("Unknown layout '" + layout + "'");
  options.layout = *named;
  // Filled by position: the order id, time, value, date has to match the order of the fields in
  // options.columns.
  options.columns = {std::move(id), std::move(time), std::move(value), std::move(date)};
  options.skip_lines = skip_lines;
  if (filter) options.filter = ColumnFilter{filter->first, filter->second};
  // The size is in bytes of UTF-8, so a single non-ASCII character such as the section sign, two
  // bytes long, is refused too.
  if (delimiter.size() != 1) throw py::value_error("The delimiter must be one character");
  options.delimiter = delimiter[0];
  options.decimal_comma = decimal_comma;
  options.time_format = std::move(time_format);
  if (interval_label != "start" && interval_label != "end")
    throw py::value_error("interval_label must be 'start' or 'end'");
  options.interval_label = interval_label == "end" ? IntervalLabel::End : IntervalLabel::Start;
  options.min_coverage = min_coverage;
  if (period == "month")
    options.period = Period::Month;
  else if (period == "hour-of-day")
    options.period = Period::HourOfDay;
  else if (period == "typical-days")
    options.period = Period::TypicalDays;
  else
    throw py::value_error("period must be 'month', 'hour-of-day' or 'typical-days'");
  options.holidays_file = std::move(holidays);

  std::optional<Failure> failure;
  // On the heap because the table is handed to a Python capsule at the end. Until then the pointer
  // frees it if an error is raised.
  auto loaded = std::make_unique<LoadedBuildings>();
  {
    const py::gil_scoped_release unlocked;
    auto input = cli::RunInput::open(std::filesystem::path(path));
    if (!input) {
      failure = std::move(input.error());
    } else {
      auto read = load_input(input->stream(), options);
      // Asked after the reading and before its result is looked at: a stream that broke off could
      // pass for a short but complete file, or cause a misleading parse error.
      if (auto broken = input->failure())
        failure = std::move(*broken);
      else if (!read)
        failure = std::move(read.error());
      else
        *loaded = std::move(*read);
    }
  }
  if (failure) raise(Failure("Failed to read input", *failure));
  py::list ids;
  // The reference and the data pointer below stay valid after loaded is released, because the
  // object itself does not move.
  const BuildingTable& table = loaded->buildings;
  for (std::size_t r = 0; r < table.size(); ++r)
    ids.append(py::str(std::string(table.building_id(r))));
  py::list columns;
  for (const std::string& name : loaded->value_columns) columns.append(name);
  const auto rows = static_cast<py::ssize_t>(table.size());
  const auto width = static_cast<py::ssize_t>(table.width());
  const double* data = table.value_data();
  // The capsule owns the table; the array reads its values where they are.
  py::capsule owner(loaded.release(),
                    [](void* held) { delete static_cast<LoadedBuildings*>(held); });
  // Given an owner, pybind11 wraps the memory instead of copying it. No strides are passed, so the
  // rows are taken to lie one after another, width values each.
  py::array_t<double> values({rows, width}, data, owner);
  return py::make_tuple(ids, columns, values);
}

}  // namespace
}  // namespace tuq::python

PYBIND11_MODULE(_engine, module) {
  using namespace tuq::python;
  using py::arg;
  module.doc() = "The clustering engine of tuq_cli.";
  // Runs once, at import, before any of the functions below can be called from Python.
  capture_warnings();
  // The names are bound by position and must follow the order of the C++ parameters. None has a
  // default, so the caller passes every argument; the parameter called sample in C++ is
  // silhouette_sample here.
  module.def("analyse", &analyse, arg("values"), arg("ids"), arg("columns"), arg("clusters"),
             arg("profile"), arg("sort_by"), arg("selected"), arg("silhouette_sample"), arg("runs"),
             arg("seed"), arg("figures"), arg("reduce"));
  module.def("place", &place, arg("model"), arg("values"), arg("ids"), arg("columns"));
  module.def("sweep", &sweep, arg("values"), arg("ids"), arg("columns"), arg("min_clusters"),
             arg("max_clusters"), arg("profile"), arg("selected"), arg("sample"));
  module.def("silhouette", &silhouette, arg("points"), arg("labels"), arg("metric"), arg("sample"),
             arg("seed"));
  module.def("read_table", &read_table, arg("path"), arg("layout"), arg("id"), arg("time"),
             arg("value"), arg("date"), arg("skip_lines"), arg("filter"), arg("delimiter"),
             arg("decimal_comma"), arg("time_format"), arg("interval_label"), arg("min_coverage"),
             arg("period"), arg("holidays"));
  module.def("take_warnings", &take_warnings);
  // The count is checked in every build, but without OpenMP it has no further effect and threads
  // keeps returning 1.
  module.def("set_threads", [](int threads) {
    if (threads < 1) throw py::value_error("At least one thread is needed");
#ifdef _OPENMP
    omp_set_num_threads(threads);
#endif
  });
  module.def("threads", [] {
#ifdef _OPENMP
    // The upper limit for the next parallel region, not the number of threads running now.
    return omp_get_max_threads();
#else
    return 1;
#endif
  });
  // Lets Python code pass the engine's own sampling seed to silhouette, which takes its seed as an
  // argument.
  module.attr("sample_seed") = tuq::kSampleSeed;
}
