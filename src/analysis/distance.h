#pragma once
// The distance K-means groups the rows by.

#include "analysis/profile.h"

namespace tuq {

// Chebyshev: the largest coordinate difference (the m_k-means update, distances summed), for the
// values as they are. Euclidean: Lloyd's iterations over squared distances, for the profiles
// that keep each building's shape: a shape is a whole curve of shares of the building's own
// mean, where the Chebyshev distance would follow the single most different hour or month.
enum class Distance { Chebyshev, Euclidean };

inline Distance distance_of(Profile profile) {
  return profile == Profile::Size ? Distance::Chebyshev : Distance::Euclidean;
}

}  // namespace tuq
