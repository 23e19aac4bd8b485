/*
 * Rounds through a scaled value: 1.23456 becomes 12345.6, 12346, then 1.2346.
 */
#include "core/rounding.h"

#include <cmath>

namespace tuq {

double round4(double value) { return std::round(value * 10000.0) / 10000.0; }

}  // namespace tuq
