#pragma once
// The saved model of a clustering: a versioned JSON document with what places another building
// the same way (profile, features with their scaling, projection, centres, ratings, labels).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "analysis/analysis_result.h"
#include "analysis/cluster_model.h"
#include "core/failure.h"
#include "io/input_layout.h"

namespace tuq::cli {

// Version 2 adds the hours a daily model's shapes are taken over; version 1 still reads.
inline constexpr std::uint64_t kModelVersion = 2;

// The model with the label of each rating.
struct SavedModel {
  ClusterModel model;
  std::map<std::uint64_t, std::string> labels;  // rating -> label
};

// The document of the run's model, labelled from the run's cluster summaries.
std::string model_document(const AnalysisResult& result);

// Reads a document written by model_document. Fails with "Failed to read model: {path}" over
// the cause: an unreadable file, JSON that does not parse, a version it does not know, or a
// part that is missing or of the wrong shape.
[[nodiscard]] Result<SavedModel> read_model(const std::filesystem::path& path);

// `reading` as the model's buildings were read: hours of the day for a daily model, months
// otherwise. Fails for a daily model and a wide file, which holds no readings to take hours of.
[[nodiscard]] Result<InputOptions> reading_for(const ClusterModel& model, InputOptions reading);

}  // namespace tuq::cli
