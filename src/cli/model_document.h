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
#include "io/read_options.h"

namespace tuq::cli {

// Version 2 adds the hours a daily model's shapes are taken over; version 1 still reads.
inline constexpr std::uint64_t kModelVersion = 2;

// The model with the label of each rating.
struct SavedModel {
  ClusterModel model;
  std::map<std::uint64_t, std::string> labels;  // rating -> label
};

// A model is read within two bounds that no real model comes near. Its text: a model holds
// features x components + clusters x components numbers of about 30 bytes each as written, so
// 1,000 features projected onto 1,000 components with 500 clusters take 45 MB, where a real
// run's model takes kilobytes; an endless file (/dev/zero) stops there. Its values (numbers,
// texts, lists, objects, member names): the tree a document is read into takes 40 to 100
// bytes a value however few bytes of text give one, so 2 Mi of them keep it within 200 MB.
inline constexpr std::uint64_t kMaxModelBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxModelValues = std::uint64_t{2} << 20;

// The document of the run's model, labelled from the run's cluster summaries. Fails, naming
// the part, for a model that read_model would refuse: one whose features none varies (every
// building would be placed alike), or one beyond kMaxModelBytes or kMaxModelValues.
[[nodiscard]] Result<std::string> model_document(const AnalysisResult& result);

// Reads a document written by model_document. Fails with "Failed to read model: {path}" over
// the cause: an unreadable file, one beyond kMaxModelBytes or kMaxModelValues, JSON that does
// not parse, a version it does not know, a part that is missing or of the wrong shape, or what
// the writer cannot have written (numbers beyond kMaxMagnitude, no spread above kMinSpread,
// axes not of unit length, ratings that are not 1 to the number of clusters each once).
[[nodiscard]] Result<SavedModel> read_model(const std::filesystem::path& path);
// The same for a model's text (within kMaxModelBytes), failing with the cause alone.
[[nodiscard]] Result<SavedModel> parse_saved_model(const std::string& text);

// `reading` as the model's buildings were read: hours of the day for a daily model, months
// otherwise. Fails for a daily model and a wide file, which holds no readings to take hours of.
[[nodiscard]] Result<ReadOptions> reading_for(const ClusterModel& model, ReadOptions reading);

}  // namespace tuq::cli
