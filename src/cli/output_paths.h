#pragma once
// Path rules of the outputs: extensions, the statistics path, display text.

#include <filesystem>
#include <optional>
#include <string>

namespace tuq::cli {

// Extension of the final component: text after its last "."; none for "name", ".csv",
// "..", or no final component; "" for "name.". A non-UTF-8 extension counts as none.
std::optional<std::string> extension_of(const std::filesystem::path& path);

// out.json -> out.stats.json, report -> report.stats.json, name. -> name.stats.json.
std::filesystem::path statistics_path(const std::filesystem::path& output);

// The directory that holds `target`: its parent, or "." for a bare name.
std::filesystem::path directory_of(const std::filesystem::path& target);

// The path as text for messages, invalid UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

enum class OutputForm { Json, Csv };
// --output-format "csv" exactly -> CSV, any other value -> JSON; otherwise by the output's
// extension (exactly "csv" -> CSV); otherwise JSON.
OutputForm choose_output_form(const std::optional<std::string>& output_format,
                              const std::optional<std::filesystem::path>& output);

}  // namespace tuq::cli
