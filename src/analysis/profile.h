#pragma once
// What the features describe: the consumption as it is (size dominates), each building's
// months relative to its own mean month (the shape of its year), or each building's hours of
// the day relative to its own mean hour (the shape of its day; the table holds hours).

namespace tuq {

enum class Profile { Size, Shape, Daily };

// The name the command line and the documents use.
inline const char* profile_name(Profile profile) {
  switch (profile) {
    case Profile::Shape:
      return "shape";
    case Profile::Daily:
      return "daily";
    case Profile::Size:
      break;
  }
  return "size";
}

}  // namespace tuq
