#pragma once
// What the features describe: the consumption as it is (size dominates), each building's
// months relative to its own mean month (the shape of its year), or each building's hours of
// the day relative to its own mean hour (the shape of its day; the table holds hours).

namespace tuq {

enum class Profile { Size, Shape, Daily };

}  // namespace tuq
