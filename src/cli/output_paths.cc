#include "cli/output_paths.h"

#include <string_view>

#include "core/utf8.h"

namespace tuq::cli {
namespace {

// Byte range of a path's final component within its native text.
struct Component {
  std::size_t begin;
  std::size_t end;
};

// The last component that names something: trailing slashes and "." components are
// skipped; a path that ends in ".." or consists only of "/" and "." has none.
std::optional<Component> final_component(std::string_view text) {
  std::size_t end = text.size();
  while (true) {
    while (end > 0 && text[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const std::size_t slash = text.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = text.substr(begin, end - begin);
    if (name == "..") return std::nullopt;
    if (name != ".") return Component{begin, end};
    end = begin;
  }
}

// Offset of the extension's dot within the component, when it has a usable extension.
std::optional<std::size_t> extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  if (!is_valid_utf8(name.substr(dot + 1))) return std::nullopt;
  return dot;
}

}  // namespace

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  const auto component = final_component(text);
  if (!component) return std::nullopt;
  const std::string_view name = text.substr(component->begin, component->end - component->begin);
  const auto dot = extension_dot(name);
  if (!dot) return std::nullopt;
  return std::string(name.substr(*dot + 1));
}

std::filesystem::path statistics_path(const std::filesystem::path& output) {
  const std::string& text = output.native();
  const auto component = final_component(text);
  if (!component) return text + ".stats.json";
  const std::string_view name =
      std::string_view(text).substr(component->begin, component->end - component->begin);
  if (const auto dot = extension_dot(name)) {
    return text.substr(0, component->begin + *dot + 1) + "stats.json";
  }
  return text.substr(0, component->end) + ".stats.json";
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
  std::filesystem::path directory = target.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

std::string display_path(const std::filesystem::path& path) { return to_lossy_utf8(path.native()); }

OutputForm choose_output_form(const std::optional<std::string>& output_format,
                              const std::optional<std::filesystem::path>& output) {
  if (output_format) return *output_format == "csv" ? OutputForm::Csv : OutputForm::Json;
  if (output && extension_of(*output) == "csv") return OutputForm::Csv;
  return OutputForm::Json;
}

}  // namespace tuq::cli
