/*
 * Checks the JSON output code at two levels: the functions that append a single number or string,
 * and the JsonWriter that nests values into indented text. Expected texts are compared character
 * for character, so digits, escapes, indents and line breaks are all fixed here.
 */
#include "cli/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tuq::cli {
namespace {

std::string float_text(double value) {
  std::string out;
  append_json_float(out, value);
  return out;
}

std::string string_text(std::string_view value) {
  std::string out;
  append_json_string(out, value);
  return out;
}

// Plain digits run from 0.00001 up to just below 1e16, with .0 added to whole numbers. Outside
// that range an exponent is used, so 9.999999999999999e-6 and 1e16 sit just past the two edges.
// NaN and the infinities become null, as JSON has no number for them.
TEST(JsonTextTest, FloatLayout) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {12.375, "12.375"},
      {-3.0, "-3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {0.00001, "0.00001"},
      {-0.000012, "-0.000012"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {123456789012345.0, "123456789012345.0"},
      {123456789012345.67, "123456789012345.67"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {2.5e20, "2.5e20"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.text) << "value " << c.text;
  }
}

// The factor 7.3 takes v past the largest double after about 700 values, and the resulting
// infinity ends the loop.
TEST(JsonTextTest, FloatsReadBackExactly) {
  // Shortest digits must still identify the value: walk a spread of magnitudes.
  for (double v = 1.2345678901234567e-300; std::isfinite(v); v *= 7.3) {
    const std::string text = float_text(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

// Control characters with a short escape use it, the others take four lowercase hex digits; DEL
// and UTF-8 bytes pass unchanged. The text starting with NUL needs its explicit length, or it
// would be read as empty.
TEST(JsonTextTest, StringEscaping) {
  const struct {
    std::string_view raw;
    const char* text;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"del\x7f/", "\"del\x7f/\""},
      {"Zürich 東京", "\"Zürich 東京\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_text(c.raw), c.text);
  }
}

TEST(JsonTextTest, WriterLayout) {
  JsonWriter json;
  json.begin_object();
  json.key("empty_object").begin_object().end_object();
  json.key("empty_array").begin_array().end_array();
  json.key("rows").begin_array();
  json.begin_array().string("x").number(1.0).end_array();
  // The largest 64-bit unsigned value, which a signed integer or a double on the way would change.
  json.begin_object().key("n").unsigned_integer(18446744073709551615u).end_object();
  json.null();
  json.end_array();
  json.end_object();
  EXPECT_EQ(json.text(),
            "{\n"
            "  \"empty_object\": {},\n"
            "  \"empty_array\": [],\n"
            "  \"rows\": [\n"
            "    [\n"
            "      \"x\",\n"
            "      1.0\n"
            "    ],\n"
            "    {\n"
            "      \"n\": 18446744073709551615\n"
            "    },\n"
            "    null\n"
            "  ]\n"
            "}");
}

TEST(JsonTextTest, EmptyTopLevelContainers) {
  EXPECT_EQ(JsonWriter().begin_object().end_object().text(), "{}");
  EXPECT_EQ(JsonWriter().begin_array().end_array().text(), "[]");
}

}  // namespace
}  // namespace tuq::cli
