// Saved models the program refuses to write or to read, and buildings it refuses to place,
// run through the real binary.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

// Twelve buildings of twelve months: four sizes, each with a winter peak, a summer peak or a
// flat year.
std::string twelve_buildings() {
  std::string text = "building_id";
  for (int m = 1; m <= 12; ++m) text += fmt::format(",{:02}-2024", m);
  text += "\n";
  for (int b = 0; b < 12; ++b) {
    text += fmt::format("B{}", b);
    const double size = 100.0 * (1 + b / 3);
    for (int m = 1; m <= 12; ++m) {
      const double season = std::cos((m - 1) * 3.14159265358979 / 6.0);  // 1 in Jan, -1 in Jul
      const double shape = b % 3 == 0 ? 0.5 * season : b % 3 == 1 ? -0.5 * season : 0.0;
      text += fmt::format(",{}", size * (1.0 + shape + 0.01 * ((b * 7 + m) % 5)));
    }
    text += "\n";
  }
  return text;
}

class SavedModels : public CliTest {};

TEST_F(SavedModels, AnEditedModelIsRefusedByAssignAndCompareBeforeAnyOutput) {
  write_text(dir_ / "in.csv", twelve_buildings());
  ASSERT_EQ(this->run({"cluster", "-i", "in.csv", "--profile", "shape", "-c", "3", "-o", "c.json",
                       "--save-model", "m.json"})
                .status,
            0);
  auto model = nlohmann::json::parse(read_text(dir_ / "m.json"));
  model["clusters"][0]["rating"] = 12000;
  write_text(dir_ / "rating.json", model.dump(2));
  // Shapes are clustered as they are: the size profile's model holds the projection.
  ASSERT_EQ(
      this->run({"cluster", "-i", "in.csv", "-c", "3", "-o", "s.json", "--save-model", "size.json"})
          .status,
      0);
  model = nlohmann::json::parse(read_text(dir_ / "size.json"));
  model["pca"]["axes"][0][0] = 1e308;
  write_text(dir_ / "axis.json", model.dump(2));

  const CliRun compared = this->run(
      {"compare", "--model", "rating.json", "-i", "in.csv", "-i", "in.csv", "-o", "moves.csv"},
      "NO_COLOR=1 TUQ_LOG=warn");
  EXPECT_EQ(compared.status, 1);
  EXPECT_NE(compared.err.find("Failed to read model: rating.json"), std::string::npos)
      << compared.err;
  EXPECT_NE(compared.err.find("'rating' 12000 is not one of 1 to 3"), std::string::npos)
      << compared.err;
  EXPECT_TRUE(compared.out.empty()) << compared.out.size() << " bytes on standard output";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "moves.csv"));

  const CliRun assigned = this->run(
      {"assign", "-i", "in.csv", "--model", "axis.json", "-o", "a.json", "--buildings", "b.csv"});
  EXPECT_EQ(assigned.status, 1);
  EXPECT_NE(assigned.err.find("Failed to read model: axis.json"), std::string::npos)
      << assigned.err;
  EXPECT_NE(assigned.err.find("'pca.axes'"), std::string::npos) << assigned.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.csv"));
}

TEST_F(SavedModels, BuildingsThatDoNotDifferGiveNoModel) {
  // Every feature constant: the model would place every building in one cluster.
  write_text(dir_ / "in.csv", "building_id,a,b\nw,1,5\nx,1,5\ny,1,5\nz,1,5\n");
  const CliRun run =
      this->run({"cluster", "-i", "in.csv", "-c", "2", "-o", "c.json", "--save-model", "m.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Failed to save model"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No feature has a 'spread' above"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "m.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c.json"));
}

TEST_F(SavedModels, ABuildingTooFarFromTheModelIsRefusedByName) {
  write_text(dir_ / "in.csv", twelve_buildings());
  ASSERT_EQ(this->run({"cluster", "-i", "in.csv", "--profile", "shape", "-c", "3", "-o", "c.json",
                       "--save-model", "m.json"})
                .status,
            0);
  // Readings of both signs around a mean near 0: its shares reach 1e300, and its distances
  // would overflow.
  std::string odd = twelve_buildings() + "ODD,1e150,-1e150";
  for (int m = 3; m <= 12; ++m) odd += ",1e-150";
  write_text(dir_ / "odd.csv", odd + "\n");
  const CliRun run =
      this->run({"assign", "-i", "odd.csv", "--model", "m.json", "--buildings", "b.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Failed to assign buildings"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Building ODD lies too far from the model's clusters"), std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.csv"));
}

}  // namespace
}  // namespace tuq::testing
