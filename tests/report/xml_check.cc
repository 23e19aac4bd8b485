/*
 * Walks a document once, front to back, with a single cursor and stops at the first error, giving
 * a message with its byte position. run() separates comments, tags and character data, while tag()
 * keeps the stack of open elements. Attribute values go through text_char(), as text does, so
 * references are checked alike in both. A step that succeeds gives nullopt and leaves the cursor
 * past what it consumed.
 */
#include "xml_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <vector>

namespace tuq::report::testing {
namespace {

// The cast matters: a byte above 0x7F can be a negative char, for which std::isalpha is undefined.
bool name_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}
bool name_char(char c) {
  return name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool is_html_void(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kVoid = {
      "area",  "base", "br",   "col",    "embed", "hr", "img",
      "input", "link", "meta", "source", "track", "wbr"};
  return std::ranges::find(kVoid, name) != kVoid.end();
}

class Checker {
 public:
  explicit Checker(std::string_view doc) : doc_(doc) {}

  std::optional<std::string> run() {
    if (doc_.starts_with("<!DOCTYPE")) {
      const auto end = doc_.find('>');
      if (end == std::string_view::npos) return fail("unterminated DOCTYPE");
      at_ = end + 1;
    }
    bool root_seen = false;
    while (at_ < doc_.size()) {
      if (doc_[at_] == '<') {
        // Comments are taken before the root checks, so they may stand before, inside or after the
        // root. The search starts past the opening's four bytes, whose dashes must not count as
        // the end.
        if (doc_.substr(at_).starts_with("<!--")) {
          const auto end = doc_.find("-->", at_ + 4);
          if (end == std::string_view::npos) return fail("unterminated comment");
          at_ = end + 3;
          continue;
        }
        if (stack_.empty() && root_seen) return fail("content after the root element");
        if (auto error = tag()) return error;
        root_seen = true;
      } else {
        if (stack_.empty() && !std::isspace(static_cast<unsigned char>(doc_[at_]))) {
          return fail("text outside the root element");
        }
        if (auto error = text_char()) return error;
      }
    }
    if (!stack_.empty()) return fail("unclosed <" + stack_.back() + ">");
    if (!root_seen) return fail("no root element");
    return std::nullopt;
  }

 private:
  // Shows up to 80 bytes, starting 40 before the cursor: at byte 100 that is bytes 60 to 139.
  // substr cuts the excerpt at the document's end.
  std::string fail(const std::string& what) const {
    return what + " at byte " + std::to_string(at_) + ": " +
           std::string(doc_.substr(at_ > 40 ? at_ - 40 : 0, 80));
  }

  std::string read_name() {
    std::string name;
    if (at_ < doc_.size() && name_start(doc_[at_])) {
      while (at_ < doc_.size() && name_char(doc_[at_])) name += doc_[at_++];
    }
    return name;
  }

  void skip_space() {
    while (at_ < doc_.size() && std::isspace(static_cast<unsigned char>(doc_[at_]))) ++at_;
  }

  // A reference starting at '&'.
  std::optional<std::string> reference() {
    // At most nine characters may stand between '&' and ';', so a lone '&' is not paired with a
    // semicolon much further on.
    const auto end = doc_.find(';', at_);
    if (end == std::string_view::npos || end - at_ > 10) return fail("bare '&'");
    const std::string_view body = doc_.substr(at_ + 1, end - at_ - 1);
    static const std::set<std::string_view> kNamed = {"amp", "lt", "gt", "quot", "apos"};
    bool ok = kNamed.contains(body);
    // The size test guards body[1]. In &#x41; the digits are 41, read as hex; &#x; has none and
    // needs the test for empty, because all_of accepts an empty range.
    if (!ok && body.size() > 1 && body[0] == '#') {
      const bool hex = body[1] == 'x';
      const auto digits = body.substr(hex ? 2 : 1);
      ok = !digits.empty() && std::ranges::all_of(digits, [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                   : std::isdigit(static_cast<unsigned char>(c)) != 0;
      });
    }
    if (!ok) return fail("unknown entity &" + std::string(body) + ";");
    at_ = end + 1;
    return std::nullopt;
  }

  std::optional<std::string> text_char() {
    if (doc_[at_] == '&') return reference();
    ++at_;
    return std::nullopt;
  }

  std::optional<std::string> tag() {
    ++at_;  // '<'
    const bool closing = at_ < doc_.size() && doc_[at_] == '/';
    if (closing) ++at_;
    const std::string name = read_name();
    if (name.empty()) return fail("bad tag name");
    if (closing) {
      skip_space();
      if (at_ >= doc_.size() || doc_[at_] != '>') return fail("bad closing tag");
      ++at_;
      if (stack_.empty() || stack_.back() != name) {
        return fail("</" + name + "> closes <" + (stack_.empty() ? "" : stack_.back()) + ">");
      }
      stack_.pop_back();
      return std::nullopt;
    }
    std::set<std::string> attributes;
    while (true) {
      // Remembered to tell whether any space was skipped: in <a b="1"c="2"> the cursor has not
      // moved when c is reached, so the tag fails. '>' and '/>' are tested first because they need
      // no space.
      const std::size_t before = at_;
      skip_space();
      if (at_ >= doc_.size()) return fail("unterminated tag");
      if (doc_[at_] == '>') {
        ++at_;
        // Void elements are pushed here too, so <br> needs a </br>; the form that passes alone is
        // <br/>.
        stack_.push_back(name);
        return std::nullopt;
      }
      if (doc_.substr(at_).starts_with("/>")) {
        at_ += 2;
        // The element is not on the stack itself, hence the test of its own name for <svg/>.
        const bool in_svg = std::ranges::find(stack_, "svg") != stack_.end() || name == "svg";
        if (!in_svg && !is_html_void(name)) return fail("<" + name + "/> is not a void element");
        return std::nullopt;
      }
      if (at_ == before) return fail("no space before an attribute");
      const std::string attribute = read_name();
      if (attribute.empty()) return fail("bad attribute name");
      if (!attributes.insert(attribute).second) return fail("duplicate attribute " + attribute);
      if (at_ >= doc_.size() || doc_[at_] != '=') return fail("attribute without a value");
      ++at_;
      if (at_ >= doc_.size() || (doc_[at_] != '"' && doc_[at_] != '\'')) {
        return fail("unquoted attribute value");
      }
      const char quote = doc_[at_++];
      // The other quote mark may stand inside the value. '<' is refused first because text_char()
      // would step over it.
      while (at_ < doc_.size() && doc_[at_] != quote) {
        if (doc_[at_] == '<') return fail("'<' in an attribute value");
        if (auto error = text_char()) return error;
      }
      if (at_ >= doc_.size()) return fail("unterminated attribute value");
      ++at_;
    }
  }

  std::string_view doc_;
  std::size_t at_ = 0;
  std::vector<std::string> stack_;
};

}  // namespace

std::optional<std::string> xml_error(std::string_view document) { return Checker(document).run(); }

}  // namespace tuq::report::testing
