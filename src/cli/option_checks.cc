/*
 * Parses and checks command-line values for several subcommands. The validators follow the CLI11
 * convention in which an empty string accepts the value and other text is the error message. The
 * numeric checks go through parse_unsigned_decimal(), and some store the parsed number as a side
 * effect, so the destination they are given must outlive the parse.
 */
#include "cli/option_checks.h"

#include <fmt/format.h>

#include <limits>
#include <string>

#include "analysis/profile.h"
#include "core/utf8.h"

namespace tuq::cli {

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  // Only one plus is dropped: "+7" gives 7, "+" ends up empty and "++7" fails at the second plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps. With value 1844674407370955161, the digit 5
    // still fits and gives exactly 2^64-1, while 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

CLI::Validator non_empty() {
  return CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string("must not be empty") : std::string();
      },
      "");
}

CLI::Validator utf8_text() {
  return CLI::Validator(
      [](std::string& value) {
        return is_valid_utf8(value) ? std::string() : std::string("must be valid UTF-8");
      },
      "");
}

CLI::Validator unsigned_decimal(std::uint64_t* into) {
  return CLI::Validator(
      [into](std::string& value) {
        const auto number = parse_unsigned_decimal(value);
        if (!number) return fmt::format("invalid unsigned integer '{}'", value);
        // Written only after a successful parse, so a refused text leaves the destination as it
        // was.
        if (into != nullptr) *into = *number;
        return std::string();
      },
      "");
}

CLI::Validator positive_decimal(std::uint64_t* into) {
  return CLI::Validator(
      [into](std::string& value) {
        const auto number = parse_unsigned_decimal(value);
        if (!number || *number == 0) return fmt::format("invalid positive integer '{}'", value);
        if (into != nullptr) *into = *number;
        return std::string();
      },
      "");
}

// default_str() only sets what help shows; the caller must initialise `profile` itself.
CLI::Option* add_profile_option(CLI::App& app, std::string& profile) {
  return app
      .add_option("--profile", profile,
                  "What the clusters group by: size (consumption as it is), shape (each "
                  "building's months divided by its own mean month; only month columns) or "
                  "daily (each building's hours of the day divided by its own mean hour; "
                  "meter readings only)")
      ->type_name("PROFILE")
      ->default_str(std::string(profile_name(Profile::Size)))
      ->check(CLI::Validator(
          [](std::string& value) {
            return profile_of(value) ? std::string()
                                     : fmt::format("invalid profile '{}': expected {}", value,
                                                   profile_words("or"));
          },
          ""));
}

// The option is bound to no variable: the check is what stores the number, so without the option
// `into` keeps the caller's initial value.
CLI::Option* add_min_months_option(CLI::App& app, std::uint64_t& into) {
  return app
      .add_option("--min-months",
                  "Leave out of the clustering (rated 0) the buildings with readings in fewer "
                  "than N of the twelve months")
      ->type_name("N")
      ->check(CLI::Validator(
          [&into](std::string& value) {
            const auto number = parse_unsigned_decimal(value);
            if (!number || *number == 0 || *number > 12)
              return fmt::format("invalid number of months '{}': expected 1 to 12", value);
            into = *number;
            return std::string();
          },
          ""));
}

}  // namespace tuq::cli
