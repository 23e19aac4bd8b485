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
#include "support/month_table.h"

namespace tuq::testing {
namespace {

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
