/*
 * Classifies column headers by their text alone and turns month numbers into short names.
 * month_of_column is the strict test, which yields a number; looks_like_date is a looser one for a
 * year and a month in either order, built on the digit and word helpers above it. The functions
 * share no state and may be called in any order.
 */
#include "io/month_columns.h"

#include <cstdint>
#include <string>

namespace tuq {

std::optional<int> month_of_column(std::string_view header) {
  if (header.empty() || (header.front() != '0' && header.front() != '1')) return std::nullopt;
  const std::size_t dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Read as an unsigned 32-bit number: arbitrarily many leading zeros are fine, a value
  // that does not fit is not a month.
  std::uint64_t number = 0;
  for (const char c : header.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so number is below 2^32 before the next multiplication and the
    // 64-bit sum cannot wrap.
    if (number > UINT32_MAX) return std::nullopt;
  }
  if (number < 1 || number > 12) return std::nullopt;
  return static_cast<int>(number);
}

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_month_number(std::string_view text) {
  // The length limit also keeps std::stoi in range, which would throw on a long run of digits.
  if (!all_digits(text) || text.size() > 2) return false;
  const int value = std::stoi(std::string(text));
  return value >= 1 && value <= 12;
}

bool is_month_word(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() < 3) return false;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // A prefix is enough: "January" and "Sept" match, but so does "Marble".
  for (std::string_view month : kMonths)
    if (lower.starts_with(month)) return true;
  return false;
}

}  // namespace

bool looks_like_date(std::string_view header) {
  // Only the first separator cuts, so "2019-01-15" leaves "01-15" as its second part, which is no
  // month.
  const std::size_t cut = header.find_first_of("-/ _.");
  if (cut == std::string_view::npos) return false;
  const std::string_view first = header.substr(0, cut), second = header.substr(cut + 1);
  const bool year_first = first.size() == 4 && all_digits(first);
  const bool year_second = second.size() == 4 && all_digits(second);
  if (year_first) return is_month_number(second) || is_month_word(second);
  if (year_second) return is_month_number(first) || is_month_word(first);
  return false;
}

std::string month_name(std::uint64_t month) {
  static constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month >= 1 && month <= 12) return kNames[month - 1];
  return std::to_string(month);
}

}  // namespace tuq
