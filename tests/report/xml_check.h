#pragma once
// A strict well-formedness check for the report page, standing in for an XML parser.

#include <optional>
#include <string>
#include <string_view>

namespace tuq::report::testing {

// Why `document` is not well-formed XML (an optional leading <!DOCTYPE>, one root element,
// balanced tags, quoted attributes, each at most once, only the five XML entities and numeric
// references, no raw '<' or '&' in text), or nullopt when it is. Outside <svg>, only HTML
// void elements may close themselves, as an HTML parser ignores the slash anywhere else.
std::optional<std::string> xml_error(std::string_view document);

}  // namespace tuq::report::testing
