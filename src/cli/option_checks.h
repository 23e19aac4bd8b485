#pragma once
// Value checks shared by the subcommands' options. Each has an empty description, so that
// help shows only the value name.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tuq::cli {

// ASCII digits with an optional leading "+", at most 2^64-1; nullopt for anything else
// (signs, spaces, fractions, hex or octal prefixes, overflow, the empty text).
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

CLI::Validator non_empty();
CLI::Validator utf8_text();
// An unsigned decimal (parse_unsigned_decimal()). With `into`, the value checked is kept there,
// so the option's text is parsed once.
CLI::Validator unsigned_decimal(std::uint64_t* into = nullptr);
// An unsigned decimal above 0.
CLI::Validator positive_decimal(std::uint64_t* into = nullptr);

// --profile size|shape|daily, shared by the subcommands that cluster.
CLI::Option* add_profile_option(CLI::App& app, std::string& profile);

// --min-months N (1..12) of cluster and sweep, its number written to `into` once checked.
CLI::Option* add_min_months_option(CLI::App& app, std::uint64_t& into);

}  // namespace tuq::cli
