#pragma once
// What the features describe: the consumption as it is (size dominates) or each building's
// months relative to its own mean month (the shape of its year).

namespace tuq {

enum class Profile { Size, Shape };

}  // namespace tuq
