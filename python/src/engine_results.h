#pragma once
// The engine's results as plain Python values: dicts, lists, floats and NumPy arrays, which the
// package turns into DataFrames.

#include <pybind11/pybind11.h>

#include <vector>

#include "analysis/analysis_result.h"
#include "analysis/building_figures.h"
#include "analysis/pipeline.h"

namespace tuq::python {

namespace py = pybind11;

// Rating summaries, correlations, the run's details and the per-building figures.
py::dict analysis_dict(const AnalysisResult& result);
py::dict sweep_dict(const SweepResult& sweep);
// Per building, one array per figure: NaN (or -1 for the integer figures) where there is none.
py::dict figures_dict(const std::vector<BuildingFigures>& figures);

}  // namespace tuq::python
