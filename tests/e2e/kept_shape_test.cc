// The shape and daily profiles cluster each building's values over its own mean as they are:
// every profile column a building can have is a feature, none is standardised, and a saved
// model says so, run through the real binary.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

// Twelve buildings of twelve months at four sizes: winter peak, summer peak or flat. Every
// month moves with the season, so standardisation would prune most of them as redundant.
std::string month_table() {
  std::string text = "building_id";
  for (int m = 1; m <= 12; ++m) text += fmt::format(",{:02}-2024", m);
  text += "\n";
  for (int b = 0; b < 12; ++b) {
    text += fmt::format("B{}", b);
    for (int m = 1; m <= 12; ++m) {
      const double season = std::cos((m - 1) * 3.14159265358979 / 6.0);
      const double shape = b % 3 == 0 ? 0.5 * season : b % 3 == 1 ? -0.5 * season : 0.0;
      text += fmt::format(",{}", 100.0 * (1 + b / 3) * (1.0 + shape + 0.01 * ((b * 7 + m) % 5)));
    }
    text += "\n";
  }
  return text;
}

// Two days of hourly readings of nine buildings: night, office-hours and evening users.
std::string hour_readings() {
  std::string text = "id,time,kwh\n";
  for (int b = 0; b < 9; ++b)
    for (int day = 1; day <= 2; ++day)
      for (int hour = 0; hour < 24; ++hour) {
        const bool busy = b % 3 == 0   ? hour < 6
                          : b % 3 == 1 ? hour >= 8 && hour < 18
                                       : hour >= 17 && hour < 23;
        text += fmt::format("b{},2024-03-{:02} {:02}:00,{}\n", b, day, hour,
                            (1 + b) * (busy ? 3.0 : 1.0) + 0.1 * ((b + day + hour) % 4));
      }
  return text;
}

class KeptShape : public CliTest {};

TEST_F(KeptShape, EveryProfileColumnIsAFeatureAsItIs) {
  write_text(dir_ / "months.csv", month_table());
  write_text(dir_ / "hours.csv", hour_readings());
  struct Case {
    std::vector<std::string> args;
    std::size_t columns;
  };
  for (const Case& c : {Case{{"-i", "months.csv", "--profile", "shape"}, 12},
                        Case{{"-i", "hours.csv", "--layout", "long", "--profile", "daily"}, 24}}) {
    SCOPED_TRACE(c.args[3]);
    std::vector<std::string> args = {"cluster", "-c",           "3",     "-o",
                                     "c.json",  "--save-model", "m.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun ran = run(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.find("Removing redundant feature"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(fmt::format("Features: {0} of {0} profile columns", c.columns)),
              std::string::npos)
        << ran.out;
    const auto model = nlohmann::json::parse(read_text(dir_ / "m.json"));
    ASSERT_EQ(model["features"].size(), c.columns) << model["features"].dump();
    for (const auto& feature : model["features"]) {
      EXPECT_EQ(feature["mean"], 0.0) << feature.dump();
      EXPECT_EQ(feature["spread"], 1.0) << feature.dump();
    }
  }
}

}  // namespace
}  // namespace tuq::testing
