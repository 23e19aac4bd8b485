/*
 * Turns written dates and times into minutes since 1970-01-01 00:00, and dates into day numbers
 * and back. ISO text is read at fixed widths, while other text follows a pattern that
 * `TimeFormat::compile` has checked before `parse` walks it. Both routes advance a position
 * through the text with small digit and word readers, then hand the date to `compose`, which
 * checks its ranges and converts it through `days_from_civil`. Text that does not fit gives
 * nullopt.
 */
#include "io/timestamp.h"

namespace tuq {
namespace {

// The cast wraps characters below '0' to large values, so one comparison checks both ends: '/'
// gives -1, which becomes 255.
bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Reads exactly `n` digits at text[pos].
bool fixed_digits(std::string_view text, std::size_t& pos, int n, int& out) {
  // `pos` and `out` change only on success, so a failed read leaves both as they were.
  if (pos + static_cast<std::size_t>(n) > text.size()) return false;
  int value = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[pos + static_cast<std::size_t>(i)];
    if (!digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(n);
  out = value;
  return true;
}

// Reads 1..max_width digits at text[pos].
bool some_digits(std::string_view text, std::size_t& pos, int max_width, int& out) {
  // Greedy up to `max_width`, so fields with no separator need their full width: "132024" under
  // "%d%m%Y" splits into 13, 20 and 24, and `compose` refuses month 20.
  int value = 0;
  int n = 0;
  while (n < max_width && pos < text.size() && digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++n;
  }
  out = value;
  return n > 0;
}

// A zone suffix at text[pos..]: nothing, "Z", or a sign with HH, HHMM or HH:MM.
bool zone_suffix(std::string_view text, std::size_t pos) {
  // The offset is checked for form and range but never handed back, so it cannot shift the time.
  // It must also reach the end of the text, which makes this the check for trailing characters.
  if (pos == text.size()) return true;
  if (text[pos] == 'Z' || text[pos] == 'z') return pos + 1 == text.size();
  if (text[pos] != '+' && text[pos] != '-') return false;
  ++pos;
  int hours = 0;
  int minutes = 0;
  if (!fixed_digits(text, pos, 2, hours) || hours > 23) return false;
  if (pos == text.size()) return true;
  if (text[pos] == ':') ++pos;
  return fixed_digits(text, pos, 2, minutes) && minutes <= 59 && pos == text.size();
}

std::optional<Minute> compose(int year, int month, int day, int hour, int minute, int second) {
  // The month is tested first because `days_in_month` indexes a table with it.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // 24:00 is the midnight that ends the day, as ISO 8601 allows.
  if (hour > 24 || minute > 59 || second > 60 || (hour == 24 && (minute != 0 || second != 0)))
    return std::nullopt;
  // Hour 24 needs no special case: 24 * 60 adds a whole day and lands on the next midnight. A
  // second of 60 (a leap second) passes the check above, and seconds are not added.
  return days_from_civil(year, month, day) * kMinutesPerDay + hour * 60 + minute;
}

constexpr std::string_view kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view kFullMonthNames[] = {"january",   "february", "march",    "april",
                                                "may",       "june",     "july",     "august",
                                                "september", "october",  "november", "december"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` must be lower case, since only the text is folded. Nothing is asked of the character
// after the word.
bool starts_with_word(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[pos + i]) != word[i]) return false;
  return true;
}

bool month_name(std::string_view text, std::size_t& pos, int& month) {
  // Full names go first, because "mar" also matches the start of "march" and would leave "ch" for
  // the rest of the pattern to trip over.
  for (int m = 0; m < 12; ++m) {
    if (starts_with_word(text, pos, kFullMonthNames[m])) {
      pos += kFullMonthNames[m].size();
      month = m + 1;
      return true;
    }
  }
  for (int m = 0; m < 12; ++m) {
    if (starts_with_word(text, pos, kMonthNames[m])) {
      pos += 3;
      month = m + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, so a leap day is the last day of its year and the month lengths
  // before it follow one formula. January and February belong to the year before.
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down; `yoe` then
  // stays in 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  // Days from 1 March: (153 * mp + 2) / 5 gives 0, 31, 61, 92 for March to June.
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 itself, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<int>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters only on the final day of
  // an era, doe 146096, which would otherwise come out as year 400 instead of 399.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Handles leap Februaries before the table: 2000 has 29 days, 1900 has 28. `month` must be 1 to
  // 12, as it is not checked here.
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

std::optional<Minute> parse_iso_timestamp(std::string_view text) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0;
  // The end of the text is tested before each separator is read, so a short text such as "2024-03"
  // stops here without reading past its end.
  if (!fixed_digits(text, pos, 4, year) || pos == text.size() || text[pos++] != '-' ||
      !fixed_digits(text, pos, 2, month) || pos == text.size() || text[pos++] != '-' ||
      !fixed_digits(text, pos, 2, day))
    return std::nullopt;
  const auto date = compose(year, month, day, 0, 0, 0);
  if (!date || pos == text.size()) return date;
  if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
  const auto time = parse_iso_time_of_day(text.substr(pos + 1));
  if (!time) return std::nullopt;
  // A time of 24:00 is 1440, so "2024-03-01T24:00" becomes 2024-03-02 00:00.
  return *date + *time;
}

std::optional<Minute> parse_iso_time_of_day(std::string_view text) {
  std::size_t pos = 0;
  int hour = 0, minute = 0, second = 0;
  if (!fixed_digits(text, pos, 2, hour) || pos == text.size() || text[pos++] != ':' ||
      !fixed_digits(text, pos, 2, minute))
    return std::nullopt;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!fixed_digits(text, pos, 2, second)) return std::nullopt;
    // A fraction may follow only the seconds, after a point or a comma, and needs at least one
    // digit; its value is skipped.
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      ++pos;
      if (pos == text.size() || !digit(text[pos])) return std::nullopt;
      while (pos < text.size() && digit(text[pos])) ++pos;
    }
  }
  if (!zone_suffix(text, pos)) return std::nullopt;
  if (hour > 24 || minute > 59 || second > 60 || (hour == 24 && (minute != 0 || second != 0)))
    return std::nullopt;
  return hour * 60 + minute;
}

std::optional<TimeFormat> TimeFormat::compile(std::string_view pattern) {
  bool year = false, month = false, day = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    // A lone % at the end is refused, which is what lets `parse` read the character after a %
    // without a bounds check.
    if (++i == pattern.size()) return std::nullopt;
    switch (pattern[i]) {
      case 'Y':
        year = true;
        break;
      case 'm':
      case 'b':
        month = true;
        break;
      case 'd':
        day = true;
        break;
      case 'H':
      case 'M':
      case 'S':
      case '%':
        break;
      default:
        return std::nullopt;
    }
  }
  if (!year || !month) return std::nullopt;
  TimeFormat format;
  format.pattern_ = std::string(pattern);
  format.has_day_ = day;
  return format;
}

std::optional<Minute> TimeFormat::parse(std::string_view text) const {
  std::size_t pos = 0;
  // Without %d the time is the month's (monthly readings), placed on its first day.
  int year = 0, month = 0, day = has_day_ ? 0 : 1, hour = 0, minute = 0, second = 0;
  const std::string_view pattern = pattern_;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A literal, or the second character of "%%", must match the text exactly, including case and
    // spaces.
    if (pattern[i] != '%' || pattern[i + 1] == '%') {
      if (pattern[i] == '%') ++i;
      if (pos == text.size() || text[pos] != pattern[i]) return std::nullopt;
      ++pos;
      continue;
    }
    bool ok = false;
    switch (pattern[++i]) {
      case 'Y':
        ok = some_digits(text, pos, 4, year);
        break;
      case 'm':
        ok = some_digits(text, pos, 2, month);
        break;
      case 'b':
        ok = month_name(text, pos, month);
        break;
      case 'd':
        ok = some_digits(text, pos, 2, day);
        break;
      case 'H':
        ok = some_digits(text, pos, 2, hour);
        break;
      case 'M':
        ok = some_digits(text, pos, 2, minute);
        break;
      case 'S':
        ok = some_digits(text, pos, 2, second);
        break;
      default:
        break;
    }
    if (!ok) return std::nullopt;
  }
  // Whatever the pattern leaves over must read as a zone suffix, or the text is refused.
  if (!zone_suffix(text, pos)) return std::nullopt;
  return compose(year, month, day, hour, minute, second);
}

}  // namespace tuq
