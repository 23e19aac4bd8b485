#pragma once
// What the features describe: the consumption as it is (size dominates), each building's
// months relative to its own mean month (the shape of its year), or each building's hours of
// the day relative to its own mean hour (the shape of its day; the table holds hours), or each
// building's typical days (its mean day per season and weekday / weekend, hour by hour, relative
// to its own mean hour: the shape of its week and year at once).

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tuq {

enum class Profile { Size, Shape, Daily, TypicalDays };

struct ProfileWord {
  Profile profile;
  std::string_view word;
};

// The words of the command line, the documents and saved models, in the order help and
// messages list them.
inline constexpr std::array<ProfileWord, 4> kProfileWords = {
    {{Profile::Size, "size"},
     {Profile::Shape, "shape"},
     {Profile::Daily, "daily"},
     {Profile::TypicalDays, "typical-days"}}};

// Whether the profile's table holds hours made from meter readings (each building's values are
// divided by its mean over the hour columns chosen), rather than months or the input's columns.
inline bool of_hours(Profile profile) {
  return profile == Profile::Daily || profile == Profile::TypicalDays;
}

inline std::string_view profile_name(Profile profile) {
  for (const ProfileWord& entry : kProfileWords)
    if (entry.profile == profile) return entry.word;
  return kProfileWords.front().word;
}

// The profile a word names; none for any other text (case matters).
inline std::optional<Profile> profile_of(std::string_view word) {
  for (const ProfileWord& entry : kProfileWords)
    if (entry.word == word) return entry.profile;
  return std::nullopt;
}

// Every word, the last joined by `conjunction`: "size, shape or daily".
inline std::string profile_words(std::string_view conjunction) {
  std::string text;
  for (std::size_t i = 0; i < kProfileWords.size(); ++i) {
    if (i > 0) text += i + 1 == kProfileWords.size() ? " " + std::string(conjunction) + " " : ", ";
    text += kProfileWords[i].word;
  }
  return text;
}

}  // namespace tuq
