#include "cli/model_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::cli {
namespace {

using Json = nlohmann::json;

// A model as the writer gives one: a varying feature beside two constant ones (spread 0 and a
// rounding error, as a run keeps them when too few columns vary), two unit axes, ratings 1 and
// 2 in centre order 2, 1.
Json written_model() {
  return Json::parse(R"({
    "format": "tuq_cli cluster model", "version": 2, "profile": "size",
    "features": [
      {"name": "01-2024", "fill": 10.5, "mean": 10.5, "spread": 2.0},
      {"name": "02-2024", "fill": 8.0, "mean": 8.0, "spread": 1e-11},
      {"name": "kwh", "fill": 3.0, "mean": 3.0, "spread": 0.0}
    ],
    "pca": {"mean": [0.0, 0.0, 0.0], "axes": [[0.6, 0.0], [0.8, 0.0], [0.0, 1.0]]},
    "clusters": [
      {"rating": 2, "label": "high", "centre": [1.5, 0.0]},
      {"rating": 1, "label": "low", "centre": [-1.5, 0.0]}
    ]
  })");
}

class ReadModel : public testing::CliTest {
 protected:
  Result<SavedModel> read(const std::string& text) {
    testing::write_text(dir_ / "m.json", text);
    return read_model(dir_ / "m.json");
  }
};

TEST_F(ReadModel, AModelAsWrittenReads) {
  auto saved = read(written_model().dump());
  ASSERT_TRUE(saved) << saved.error().chain().back();
  EXPECT_EQ(saved->model.ratings, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(saved->labels.at(1), "low");
  EXPECT_EQ(saved->model.pca_axes->cols(), 2);
  // A model without a distance was found with the Chebyshev one; a shape model says its own.
  EXPECT_EQ(saved->model.distance, Distance::Chebyshev);
  Json euclidean = written_model();
  euclidean["distance"] = "euclidean";
  auto shape = read(euclidean.dump());
  ASSERT_TRUE(shape) << shape.error().chain().back();
  EXPECT_EQ(shape->model.distance, Distance::Euclidean);
}

TEST_F(ReadModel, AnEditedModelIsRefusedNamingThePart) {
  struct Case {
    std::string name;
    std::function<void(Json&)> edit;
    std::string cause;  // part of the cause under "Failed to read model"
  };
  const std::vector<Case> cases = {
      {"every spread 0",
       [](Json& m) {
         for (Json& f : m["features"]) f["spread"] = 0.0;
       },
       "No feature has a 'spread' above"},
      {"negative spread", [](Json& m) { m["features"][0]["spread"] = -2.0; }, "'spread'"},
      {"huge spread", [](Json& m) { m["features"][0]["spread"] = 1e300; }, "'spread'"},
      {"huge mean", [](Json& m) { m["features"][1]["mean"] = 1e308; }, "'mean'"},
      {"huge fill", [](Json& m) { m["features"][2]["fill"] = -1e151; }, "'fill'"},
      {"huge axis", [](Json& m) { m["pca"]["axes"][0][0] = 1e308; }, "'pca.axes'"},
      {"axis not of unit length", [](Json& m) { m["pca"]["axes"][1][0] = 0.5; }, "'pca.axes'"},
      {"more components than features",
       [](Json& m) {
         m["pca"]["axes"] = Json::parse("[[1,0,0,0],[0,1,0,0],[0,0,1,0]]");
         for (Json& c : m["clusters"]) c["centre"] = Json::parse("[0,0,0,0]");
       },
       "'pca.axes' has more components"},
      {"huge pca mean", [](Json& m) { m["pca"]["mean"][1] = 1e200; }, "'pca.mean'"},
      {"huge centre", [](Json& m) { m["clusters"][0]["centre"][1] = -1e200; }, "'centre'"},
      {"every rating 1",
       [](Json& m) {
         for (Json& c : m["clusters"]) c["rating"] = 1;
       },
       "'rating' 1 is given to more than one cluster"},
      {"rating 12000", [](Json& m) { m["clusters"][0]["rating"] = 12000; }, "'rating' 12000"},
      {"rating 10^12", [](Json& m) { m["clusters"][1]["rating"] = 1000000000000; }, "'rating'"},
      {"label not text", [](Json& m) { m["clusters"][0]["label"] = 5; }, "'label'"},
      {"profile not text", [](Json& m) { m["profile"] = 5; }, "'profile'"},
      {"format not text", [](Json& m) { m["format"] = 5; }, "Not a cluster model"},
      {"daily feature outside its hours",
       [](Json& m) {
         m["profile"] = "daily";
         m["shape_hours"] = {"01-2024", "02-2024"};
       },
       "'kwh' is not one of the 'shape_hours'"},
      {"shape feature not a month", [](Json& m) { m["profile"] = "shape"; },
       "'kwh' of a shape model is not a month column"},
      {"unknown distance", [](Json& m) { m["distance"] = "manhattan"; },
       "'distance' is neither chebyshev nor euclidean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json model = written_model();
    c.edit(model);
    const auto saved = read(model.dump());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "Failed to read model: " + (dir_ / "m.json").string());
    ASSERT_EQ(saved.error().causes().size(), 1u);
    EXPECT_NE(saved.error().causes()[0].find(c.cause), std::string::npos)
        << saved.error().causes()[0];
  }
}

TEST_F(ReadModel, AFileLargerThanAnyModelIsRefusedEndlessOnesToo) {
  // A model with spaces enough after it to reach the limit reads; a byte more, a device that
  // never ends and a list of more values than a model holds (a few bytes of text each, but a
  // tree many times that) are refused.
  const std::string model = written_model().dump();
  testing::write_text(dir_ / "m.json", model + std::string(kMaxModelBytes - model.size(), ' '));
  ASSERT_TRUE(read_model(dir_ / "m.json"));
  testing::write_text(dir_ / "long.json",
                      model + std::string(kMaxModelBytes - model.size() + 1, ' '));
  std::string values = "[0";
  for (std::uint64_t v = 1; v < kMaxModelValues; ++v) values += ",0";
  testing::write_text(dir_ / "values.json", values + "]");
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {dir_ / "long.json", "larger than 64 MiB"},
      {"/dev/zero", "larger than 64 MiB"},
      {dir_ / "values.json", "more than 2 Mi values"}};
  for (const auto& [path, cause] : cases) {
    SCOPED_TRACE(path);
    const auto saved = read_model(path);
    ASSERT_FALSE(saved);
    ASSERT_EQ(saved.error().causes().size(), 1u);
    EXPECT_NE(saved.error().causes()[0].find(cause), std::string::npos)
        << saved.error().causes()[0];
  }
}

}  // namespace
}  // namespace tuq::cli
